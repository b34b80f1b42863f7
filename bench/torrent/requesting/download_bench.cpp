// Download from a python3-libtorrent seeder over loopback: 256 MiB in pieces of 256 KiB, fetched
// by our client and by a python3-libtorrent leecher from the same kind of seeder, in the same
// run. Reports the payload rate and the leecher's CPU seconds per GiB (ours: this process;
// libtorrent's: its process).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>

#include "seeder.h"
#include "torrent/client.h"
#include "torrent/storage/completion.h"
#include "torrent/storage/file.h"
#include "torrent_fixture.h"

namespace torrent::testing {
namespace {

constexpr std::int64_t kLength = 256 << 20;
constexpr std::int64_t kPieceLength = 256 << 10;

double processCpuSeconds() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The torrent on disk once per process: data.bin and data.bin.torrent in a temporary directory.
struct OnDisk {
  std::string dir;
  FixtureTorrent f;
  OnDisk() {
    char tmpl[] = "/tmp/ostrim-download-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    f = makeTorrent(patternBytes(kLength, 13), kPieceLength, {}, "data.bin");
    std::ofstream(dir + "/data.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(f.data.data()), static_cast<std::streamsize>(f.data.size()));
    std::ofstream t(dir + "/data.bin.torrent", std::ios::binary);
    t << "d4:info";
    t.write(reinterpret_cast<const char*>(f.infoBytes.data()), static_cast<std::streamsize>(f.infoBytes.size()));
    t << "e";
    f.data.clear();
    f.data.shrink_to_fit();
  }
  ~OnDisk() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

OnDisk& onDisk() {
  static OnDisk d;
  return d;
}

std::unique_ptr<LibtorrentSeeder> startSeeder(benchmark::State& state) {
  auto& d = onDisk();
  SeederOptions so;
  so.encryption = "disabled";
  const ExistingTorrent existing{d.dir + "/data.bin.torrent", d.dir};
  auto seeder = LibtorrentSeeder::Start(so, &existing);
  if (!seeder) {
    state.SkipWithError(seeder.error().message().c_str());
    return nullptr;
  }
  return std::move(*seeder);
}

void report(benchmark::State& state, std::int64_t bytes, double seconds, double cpu) {
  state.SetIterationTime(seconds);
  state.counters["MiB/s"] = static_cast<double>(bytes) / seconds / (1 << 20);
  state.counters["leecher_cpu_s_per_GiB"] = cpu / (static_cast<double>(bytes) / (1 << 30));
}

void BM_DownloadOurs(benchmark::State& state) {
  auto& d = onDisk();
  for (auto _ : state) {
    auto seeder = startSeeder(state);
    if (!seeder) return;
    char tmpl[] = "/tmp/ostrim-download-ours-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    auto cfg = NewDefaultClientConfig();
    cfg->SetListenAddr("127.0.0.1:0");
    cfg->NoDefaultPortForwarding = true;
    cfg->NoDHT = true;
    cfg->DisableUTP = true;
    cfg->HeaderObfuscationPolicy_ = {false, false};
    cfg->Logger = log::Logger();
    auto cl = *Client::New(cfg);
    auto t = cl->AddTorrentOpt(AddTorrentOpts{d.f.infoHash, storage::NewFile(dir, storage::NewMapPieceCompletion()), 0,
                                              d.f.infoBytes})
                 .first;
    t->DownloadAll();
    const auto start = std::chrono::steady_clock::now();
    const double cpu0 = processCpuSeconds();
    {
      std::lock_guard lock(cl->_mu);
      t->addPeer(StringAddr{"127.0.0.1:" + std::to_string(seeder->Port())}, true);
    }
    bool done = false;
    {
      std::unique_lock lock(cl->_mu);
      done = cl->event.wait_for(lock, std::chrono::seconds(120), [&] { return t->haveAllPieces(); });
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = processCpuSeconds() - cpu0;
    cl->Close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!done) {
      state.SkipWithError("download did not finish");
      return;
    }
    report(state, kLength, seconds, cpu);
  }
}

void BM_DownloadLibtorrent(benchmark::State& state) {
  auto& d = onDisk();
  for (auto _ : state) {
    auto seeder = startSeeder(state);
    if (!seeder) return;
    auto leecher = LibtorrentLeecher::Start({d.f.infoBytes, seeder->Port(), "disabled", "both", 120});
    if (!leecher) {
      state.SkipWithError(leecher.error().message().c_str());
      return;
    }
    auto r = (*leecher)->Wait(std::chrono::seconds(130));
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    report(state, r->bytes, r->seconds, r->cpuSeconds);
  }
}

BENCHMARK(BM_DownloadOurs)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadLibtorrent)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace torrent::testing

BENCHMARK_MAIN();
