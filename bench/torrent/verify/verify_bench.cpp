// VerifyData of a torrent in file storage, against `sha1sum` of the same file. The data (1 GiB
// by default; OSTRIM_BENCH_VERIFY_MIB sets another size) is written to a fresh temporary
// directory when the benchmark starts and removed at exit; it stays in the page cache, so both
// sides measure hashing, not the disk. The counter max_lock_wait_ms is the longest another
// thread waited for the client lock while the hashers ran.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "torrent/bencode/bencode.h"
#include "torrent/client.h"
#include "torrent/storage/file.h"

namespace {

using namespace torrent;

constexpr std::int64_t kPieceLength = 1 << 20;

struct Fixture {
  std::filesystem::path dir;
  std::int64_t length = 0;
  std::vector<std::uint8_t> infoBytes;
  infohash::T infoHash{};

  Fixture() {
    const char* mib = std::getenv("OSTRIM_BENCH_VERIFY_MIB");
    length = (mib ? std::atoll(mib) : 1024) << 20;
    char tmpl[] = "/tmp/verify-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    metainfo::Info info;
    info.Name = "data";
    info.PieceLength = kPieceLength;
    info.Length = length;
    std::ofstream out(dir / "data", std::ios::binary);
    std::vector<std::uint8_t> piece(kPieceLength);
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    for (std::int64_t off = 0; off < length; off += kPieceLength) {
      for (std::size_t i = 0; i < piece.size(); i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::memcpy(piece.data() + i, &x, 8);
      }
      out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
      const auto h = infohash::HashBytes(piece);
      info.Pieces.insert(info.Pieces.end(), h.begin(), h.end());
    }
    infoBytes = bencode::MustMarshal(info);
    infoHash = infohash::HashBytes(infoBytes);
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_VerifyData(benchmark::State& state) {
  auto& f = fixture();
  auto cfg = NewDefaultClientConfig();
  cfg->PieceHashersPerTorrent = static_cast<int>(state.range(0));
  cfg->Logger = log::Logger();
  Client cl(cfg);
  auto [t, isNew] = cl.AddTorrentInfoHashWithStorage(f.infoHash, storage::NewFile(f.dir.string()));
  {
    std::lock_guard lock(cl._mu);
    t->initialPieceCheckDisabled = true;
  }
  if (Error err = t->SetInfoBytes(f.infoBytes)) state.SkipWithError(err.message().c_str());
  double maxWaitMs = 0;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::thread prober([&] {
      while (!done) {
        const auto start = std::chrono::steady_clock::now();
        cl.lock();
        cl.unlock();
        const std::chrono::duration<double, std::milli> waited = std::chrono::steady_clock::now() - start;
        maxWaitMs = std::max(maxWaitMs, waited.count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    t->VerifyData();
    done = true;
    prober.join();
  }
  if (t->BytesMissing() != 0) state.SkipWithError("data did not verify");
  state.SetBytesProcessed(state.iterations() * f.length);
  state.counters["max_lock_wait_ms"] = maxWaitMs;
}
BENCHMARK(BM_VerifyData)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Sha1sum(benchmark::State& state) {
  auto& f = fixture();
  const std::string cmd = "sha1sum " + (f.dir / "data").string() + " > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("sha1sum failed");
  }
  state.SetBytesProcessed(state.iterations() * f.length);
}
BENCHMARK(BM_Sha1sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
