// Five hundred peers on one seeding client at once: requesting blocks, sitting idle, sending
// garbage, breaking the protocol after their handshake and reconnecting. The status text keeps
// coming while they are on, and once they leave the client holds the descriptors and threads it
// held before.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "download_fixture.h"
#include "load_generator.h"
#include "load_support.h"
#include "process_usage.h"

namespace torrent::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int numConns = 500;

std::vector<LoadKind> mix() {
  // Of ten: three requesters, four idle, and one each of the rest.
  static constexpr LoadKind pattern[10] = {
      LoadKind::Requester,  LoadKind::Idle, LoadKind::Garbage, LoadKind::Idle,      LoadKind::Requester,
      LoadKind::BadMessage, LoadKind::Idle, LoadKind::Churn,   LoadKind::Requester, LoadKind::Idle};
  std::vector<LoadKind> out;
  for (int i = 0; i < numConns; ++i) out.push_back(pattern[i % 10]);
  return out;
}

// The count in the torrent's "N peer conns:" line; -1 without one.
int peerConnsIn(const std::string& status) {
  const auto at = status.find(" peer conns:");
  if (at == std::string::npos) return -1;
  const auto lineStart = status.rfind('\n', at);
  return std::atoi(status.c_str() + (lineStart == std::string::npos ? 0 : lineStart + 1));
}

struct StatusTiming {
  Clock::duration worst{};
  int samples = 0;
  std::string last;
  int mostPeerConns = 0;  // of any text taken
};

void timeStatus(DownloadClient& dc, StatusTiming& timing) {
  const auto start = Clock::now();
  timing.last = dc.cl->StatusText();
  timing.worst = std::max(timing.worst, Clock::now() - start);
  ++timing.samples;
  timing.mostPeerConns = std::max(timing.mostPeerConns, peerConnsIn(timing.last));
}

struct CapCase {
  const char* name;
  int established;  // the client's EstablishedConnsPerTorrent; 0 for its default
};

class ConnLoad : public ::testing::TestWithParam<CapCase> {};

TEST_P(ConnLoad, FiveHundredPeersLeaveNothingBehind) {
  const int established = GetParam().established;
  ASSERT_GE(raiseDescriptorLimit(4096), 2 * numConns + 256u) << "too few descriptors for the load";
  const auto f = makeTorrent(patternBytes(4 << 20), 256 << 10);
  const auto before = baselineUsage();
  {
    auto dc = startDownloadClient(f, true, false, [established](ClientConfig& cfg) {
      if (established) cfg.EstablishedConnsPerTorrent = established;
      // Garbage is answered with a close once the handshake deadline passes.
      cfg.HandshakesTimeout = 2s;
    });
    const auto idle = currentUsage();
    StatusTiming timing;
    timeStatus(*dc, timing);

    LoadOptions opts;
    opts.port = dc->port;
    opts.infoHash = f.infoHash;
    opts.numPieces = f.info.NumPieces();
    opts.pieceLength = f.info.PieceLength;
    opts.length = f.info.TotalLength();
    opts.slots = mix();
    LoadGenerator load(opts);
    const int wantHeld = numConns * 7 / 10;
    const int cap = established ? established : NewDefaultClientConfig()->EstablishedConnsPerTorrent;
    // With room for all, every well-behaved peer is held; otherwise the cap is, all the time.
    const int wantShown = std::min(cap, wantHeld);
    const auto held = [&] { return load.Handshaken(LoadKind::Requester) + load.Handshaken(LoadKind::Idle); };
    const bool settled = eventually(90s, [&] {
      timeStatus(*dc, timing);
      const int shown = peerConnsIn(timing.last);
      // Every misbehaving slot was turned away at least once, and churners came back.
      return shown >= wantShown && (cap < wantHeld || held() == wantHeld) && load.Counts().blocks > 1000 &&
             load.ClosedByClient(LoadKind::Garbage) >= numConns / 10 &&
             load.ClosedByClient(LoadKind::BadMessage) >= numConns / 10 &&
             load.Counts().handshakes >= wantShown + numConns / 5;
    });
    const auto loaded = currentUsage();
    const auto counts = load.Counts();
    EXPECT_TRUE(settled) << "held " << held() << ", " << peerConnsIn(timing.last) << " in the status text, "
                         << counts.blocks << " blocks\n"
                         << timing.last;
    // Held for the long form: the load goes on, and the process shows what it holds.
    const auto until = Clock::now() + sustainedLoad();
    while (Clock::now() < until) {
      for (int i = 0; i < 50; ++i) timeStatus(*dc, timing);
      std::printf("under load: %s, %lld blocks served, status text %.1f ms at worst\n", currentUsage().String().c_str(),
                  static_cast<long long>(load.Counts().blocks), ms(timing.worst));
      std::fflush(stdout);
      std::this_thread::sleep_for(5s);
    }
    load.Stop();
    const bool drained = eventually(60s, [&] {
      std::lock_guard lock(dc->cl->_mu);
      return dc->t->conns.empty();
    });
    EXPECT_TRUE(drained) << dc->status();
    // Connections end on their own threads; what they held goes once those threads are done.
    const bool returned = eventually(60s, [&] {
      const auto u = currentUsage(dc->dir);
      return u.fds <= idle.fds && u.threads <= idle.threads;
    });
    const auto after = currentUsage(dc->dir);
    EXPECT_TRUE(returned) << "idle " << idle.String() << ", after the load " << after.String();
    const auto finalCounts = load.Counts();
    std::string closes;
    for (const auto k :
         {LoadKind::Requester, LoadKind::Idle, LoadKind::Garbage, LoadKind::BadMessage, LoadKind::Churn}) {
      closes += ostrim::Sprintf(" %s %d,", String(k), load.ClosedByClient(k));
    }
    std::printf(
        "%d peers, %d at most held: %lld connects, %lld handshakes, %lld closed by the client, %lld blocks (%lld MiB) "
        "served\n"
        "before the client: %s\nidle client: %s\nunder load: %s\nafter the load: %s (RSS %d MiB once trimmed)\n"
        "status text: %d samples, %.1f ms at worst; slowest handshake %.1f ms\nclosed by the client:%s\n",
        numConns, cap, static_cast<long long>(finalCounts.connects), static_cast<long long>(finalCounts.handshakes),
        static_cast<long long>(finalCounts.closedByClient), static_cast<long long>(finalCounts.blocks),
        static_cast<long long>(finalCounts.bytes >> 20), before.String().c_str(), idle.String().c_str(),
        loaded.String().c_str(), after.String().c_str(), static_cast<int>(trimmedRssKiB() / 1024), timing.samples,
        ms(timing.worst), ms(finalCounts.slowestHandshake), closes.c_str());
    // Bounded, not timed: a status text that waits behind the load for seconds is a fault.
    EXPECT_LT(timing.worst, 5s);
    EXPECT_LE(timing.mostPeerConns, cap);
  }
  const bool closed = eventually(90s, [&] {
    const auto u = currentUsage();
    return u.fds <= before.fds && u.threads <= before.threads;
  });
  EXPECT_TRUE(closed) << "before " << before.String() << ", after closing " << currentUsage().String();
}

INSTANTIATE_TEST_SUITE_P(Caps, ConnLoad,
                         ::testing::Values(CapCase{"RoomForAll", numConns + 100}, CapCase{"DefaultCap", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace torrent::testing
