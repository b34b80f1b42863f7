// Upload to a python3-libtorrent leecher over loopback: 256 MiB seeded by our client, against the
// same torrent seeded by libtorrent to the same kind of leecher, in the same run, over TCP and
// over uTP (each side speaking that transport alone). Reports the payload rate and the seeder's
// CPU seconds per GiB (ours: this process; libtorrent's: its process).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "../on_disk_torrent.h"
#include "torrent/client.h"
#include "torrent/storage/completion.h"
#include "torrent/storage/file.h"
#include "torrent_fixture.h"

namespace torrent::testing {
namespace {

// Times a libtorrent leecher fetching one torrent over loopback, first from our client inside this
// process, then from a libtorrent seeder in its own process. Both benchmarks share the files
// written by onDisk() and the settings from leecherOptions(), so the seeder is what differs. Each
// starts its seeder first, because the leecher needs the port, then reads the seeder's CPU time on
// either side of Wait(). report() turns the leecher's own byte and second counts into the
// published figures.
constexpr std::int64_t kLength = 256 << 20;
constexpr std::int64_t kPieceLength = 1 << 20;

// The torrent on disk once per process.
OnDiskTorrent& onDisk() {
  static OnDiskTorrent d("ostrim-upload-bench", kLength, kPieceLength, 11);
  return d;
}

// utime + stime of another process, from /proc.
double otherCpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The command name in the second field is in parentheses and may itself hold blanks or a closing
  // parenthesis, so the search is for the last one. Skipping two characters lands on the third
  // field.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  // i follows the field numbering of proc(5), where 14 is utime and 15 is stime, hence the start
  // at 3.
  for (int i = 3; i <= 15; ++i) {
    rest >> field;
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  // Both are in clock ticks: at 100 ticks a second, 250 ticks are 2.5 seconds.
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void report(benchmark::State& state, const LeecherResult& r, double seederCpu) {
  // The time is what the leecher measured, so starting and stopping the two sides is not counted.
  state.SetIterationTime(r.seconds);
  state.counters["MiB/s"] = static_cast<double>(r.bytes) / r.seconds / (1 << 20);
  state.counters["seeder_cpu_s_per_GiB"] = seederCpu / (static_cast<double>(r.bytes) / (1 << 30));
  state.counters["leecher_cpu_s"] = r.cpuSeconds;
}

LeecherOptions leecherOptions(std::uint16_t peerPort, const std::string& transport) {
  LeecherOptions lo{onDisk().f.infoBytes, peerPort, "disabled", "both", 120};
  lo.transport = transport;
  return lo;
}

void BM_UploadOurs(benchmark::State& state) {
  auto& d = onDisk();
  const std::string transport = transportOf(state);
  state.SetLabel(transport);
  for (auto _ : state) {
    auto cfg = loopbackClientConfig();
    useTransportOnly(*cfg, transport);
    cfg->HeaderObfuscationPolicy_ = {true, false};
    cfg->Logger = log::Logger();
    auto cl = *Client::New(cfg);
    auto pc = storage::NewMapPieceCompletion();
    // Every piece is marked complete before the torrent is added, so the client can serve the file
    // from disk without having downloaded it.
    for (int i = 0; i < d.f.info.NumPieces(); ++i) pc->Set(storage::PieceKey{d.f.infoHash, i}, true);
    cl->AddTorrentOpt(AddTorrentOpts{d.f.infoHash, storage::NewFile(d.dir, pc), 0, d.f.infoBytes});
    auto leecher = LibtorrentLeecher::Start(leecherOptions(static_cast<std::uint16_t>(cl->LocalPort()), transport));
    if (!leecher) {
      state.SkipWithError(leecher.error().message().c_str());
      return;
    }
    // Client setup comes before this reading and Close() after the second, so neither is charged.
    // The leecher's CPU is not in it, as getrusage is asked about this process alone.
    const double cpu0 = processCpuSeconds();
    auto r = (*leecher)->Wait(std::chrono::seconds(130));
    const double cpu = processCpuSeconds() - cpu0;
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    report(state, *r, cpu);
    cl->Close();
  }
}

void BM_UploadLibtorrent(benchmark::State& state) {
  auto& d = onDisk();
  const std::string transport = transportOf(state);
  state.SetLabel(transport);
  for (auto _ : state) {
    auto seeder = startPlainSeeder(d, transport);
    if (!seeder) {
      state.SkipWithError(seeder.error().message().c_str());
      return;
    }
    auto leecher = LibtorrentLeecher::Start(leecherOptions((*seeder)->Port(), transport));
    if (!leecher) {
      state.SkipWithError(leecher.error().message().c_str());
      return;
    }
    // The seeder has already spent CPU on starting up; subtracting this baseline removes that.
    const double cpu0 = otherCpuSeconds((*seeder)->Pid());
    auto r = (*leecher)->Wait(std::chrono::seconds(130));
    const double cpu = otherCpuSeconds((*seeder)->Pid()) - cpu0;
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    report(state, *r, cpu);
  }
}

// Argument 0 is TCP and 1 is uTP. UseManualTime makes the library take the value given to
// SetIterationTime instead of its own clock.
BENCHMARK(BM_UploadOurs)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadLibtorrent)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace torrent::testing

BENCHMARK_MAIN();
