// Download from a python3-libtorrent seeder over loopback: 256 MiB in pieces of 256 KiB, fetched
// by our client and by a python3-libtorrent leecher from the same kind of seeder, in the same
// run, over TCP and over uTP (each side speaking that transport alone). Reports the payload rate
// and the leecher's CPU seconds per GiB (ours: this process; libtorrent's: its process).

#include <benchmark/benchmark.h>

#include <filesystem>

#include "../on_disk_torrent.h"
#include "torrent/client.h"
#include "torrent/storage/completion.h"
#include "torrent/storage/file.h"
#include "torrent_fixture.h"

namespace torrent::testing {
namespace {

// Times one torrent being fetched over loopback from a libtorrent seeder, by our client in this
// process and by a libtorrent leecher in its own. Each iteration starts a new seeder through
// startSeeder() over the shared files of onDisk(), runs one leecher to completion and passes
// bytes, seconds and CPU to report(). Our client is timed here, while the libtorrent leecher
// supplies its own figures.
constexpr std::int64_t kLength = 256 << 20;
constexpr std::int64_t kPieceLength = 256 << 10;

// The torrent on disk once per process.
OnDiskTorrent& onDisk() {
  static OnDiskTorrent d("ostrim-download-bench", kLength, kPieceLength, 13);
  return d;
}

// Returns null after marking the benchmark as skipped, so a caller only has to return.
std::unique_ptr<LibtorrentSeeder> startSeeder(benchmark::State& state) {
  state.SetLabel(transportOf(state));
  auto seeder = startPlainSeeder(onDisk(), transportOf(state));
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
    // mkdtemp writes the chosen name into its argument, hence the mutable array. A new directory
    // each time means no data is left from an earlier iteration.
    const std::string dir = ::mkdtemp(tmpl);
    auto cfg = loopbackClientConfig();
    cfg->Seed = false;
    useTransportOnly(*cfg, transportOf(state));
    cfg->HeaderObfuscationPolicy_ = {false, false};
    cfg->Logger = log::Logger();
    auto cl = *Client::New(cfg);
    // The completion map starts empty, so the client holds no piece and has to fetch all 1024.
    auto t = cl->AddTorrentOpt(AddTorrentOpts{d.f.infoHash, storage::NewFile(dir, storage::NewMapPieceCompletion()), 0,
                                              d.f.infoBytes})
                 .first;
    t->DownloadAll();
    // The clock starts before the peer is added, so connecting is part of the time but creating
    // the client and the torrent is not.
    const auto start = std::chrono::steady_clock::now();
    const double cpu0 = processCpuSeconds();
    {
      // addPeer is called with the client's mutex held; the scope ends before the wait below takes
      // the same mutex again.
      std::lock_guard lock(cl->_mu);
      t->addPeer(StringAddr{"127.0.0.1:" + std::to_string(seeder->Port())}, true);
    }
    bool done = false;
    {
      std::unique_lock lock(cl->_mu);
      // The wait releases the mutex while it sleeps and tests the predicate on each wake. After
      // 120 seconds it returns the predicate's last value, so false means pieces are still
      // lacking.
      done = cl->event.wait_for(lock, std::chrono::seconds(120), [&] { return t->haveAllPieces(); });
    }
    // Both readings are taken before Close() and the removal of the directory, which keeps
    // teardown out of the figures.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = processCpuSeconds() - cpu0;
    cl->Close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    // Checked only after the cleanup, so a download that ran out of time leaves no directory
    // behind either.
    if (!done) {
      state.SkipWithError("download did not finish");
      return;
    }
    // With every piece present the payload is the full torrent length, so no byte counter is
    // needed.
    report(state, kLength, seconds, cpu);
  }
}

void BM_DownloadLibtorrent(benchmark::State& state) {
  auto& d = onDisk();
  for (auto _ : state) {
    auto seeder = startSeeder(state);
    if (!seeder) return;
    LeecherOptions lo{d.f.infoBytes, seeder->Port(), "disabled", "both", 120};
    lo.transport = transportOf(state);
    auto leecher = LibtorrentLeecher::Start(lo);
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

BENCHMARK(BM_DownloadOurs)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadLibtorrent)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace torrent::testing

BENCHMARK_MAIN();
