// One client holding two hundred small torrents: some seeding to a peer, some leeching from it,
// some magnets (half of which the peer can give the info). What each torrent costs in threads and
// descriptors, whether the status text keeps coming, and that dropping them all gives back what
// they held.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "download_fixture.h"
#include "load_support.h"
#include "process_usage.h"

namespace torrent::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int numTorrents = 200;

// What the client under test does with torrent i, and so what its peer does with it.
enum class Role { Seeds, Leeches, MagnetThePeerSeeds, MagnetNobodyHas };

// Out of every ten torrents four seed, four leech, and one is a magnet of each sort, so 200 make
// 80, 80, 20 and 20. Torrent 27, for example, has remainder 7 and leeches.
Role roleOf(int i) {
  switch (i % 10) {
    case 0:
    case 1:
    case 2:
    case 3:
      return Role::Seeds;
    case 4:
    case 5:
    case 6:
    case 7:
      return Role::Leeches;
    case 8:
      return Role::MagnetThePeerSeeds;
    default:
      return Role::MagnetNobodyHas;
  }
}

// One client with its own storage and piece completion. torrents and goals run in parallel:
// goals[i] is what torrents[i] must reach.
struct Side {
  std::shared_ptr<Client> cl;
  std::shared_ptr<storage::PieceCompletion> pc = storage::NewMapPieceCompletion();
  std::shared_ptr<storage::ClientImpl> st;
  std::vector<std::shared_ptr<Torrent>> torrents;
  // What each torrent must come to: all its pieces, its info only, or nothing.
  enum class Goal { AllPieces, Info, Nothing };
  std::vector<Goal> goals;

  Side(const std::string& dir) {
    auto made = Client::New(loopbackClientConfig());
    if (!made) throw std::runtime_error(made.error().message());
    cl = *made;
    st = storage::NewFile(dir, pc);
  }
  ~Side() {
    if (cl) cl->Close();
  }
  std::uint16_t port() const { return static_cast<std::uint16_t>(cl->LocalPort()); }
  // For a complete torrent the data is stored and each piece marked done before the client is
  // given the torrent. Without withInfo it is added by infohash alone, as a magnet, and
  // DownloadAll is not called, so its goal can be no more than the info.
  void add(const FixtureTorrent& f, bool complete, bool withInfo, Goal goal) {
    goals.push_back(goal);
    if (complete) {
      storeDownloaded(*st, f);
      for (int i = 0; i < f.info.NumPieces(); ++i) pc->Set(storage::PieceKey{f.infoHash, i}, true);
    }
    AddTorrentOpts opts{f.infoHash, st, 0, std::nullopt};
    if (withInfo) opts.InfoBytes = f.infoBytes;
    torrents.push_back(cl->AddTorrentOpt(opts).first);
    if (withInfo && !complete) torrents.back()->DownloadAll();
  }
  // i is a position in this side's torrents, which need not be the fixture's number.
  void addPeer(std::size_t i, std::uint16_t peerPort) {
    std::lock_guard lock(cl->_mu);
    torrents[i]->addPeer(StringAddr{"127.0.0.1:" + std::to_string(peerPort)}, true);
  }
};

TEST(ManyTorrents, TwoHundredInOneClient) {
  ASSERT_GE(raiseDescriptorLimit(4096), 2048u) << "too few descriptors for the torrents";
  char dirTemplate[] = "/tmp/ostrim-many-torrents-XXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  const std::string root = dirTemplate;
  std::vector<FixtureTorrent> fixtures;
  for (int i = 0; i < numTorrents; ++i) {
    // Seed and name differ for each torrent, so no two are alike. Each has 48 KiB in 16 KiB
    // pieces, which makes three.
    fixtures.push_back(
        makeTorrent(patternBytes(48 << 10, static_cast<std::uint32_t>(i + 1)), 16 << 10, {}, "t" + std::to_string(i)));
  }
  // Taken before either client exists; the last check of the test compares against it.
  const auto before = baselineUsage(root);
  {
    Side ours(root + "/ours");
    Side peer(root + "/peer");
    // Two clients without torrents: the level that dropping every torrent must get back to, and
    // the base for the cost per torrent.
    const auto empty = currentUsage(root);
    for (int i = 0; i < numTorrents; ++i) {
      const Role r = roleOf(i);
      const auto goal = r == Role::MagnetThePeerSeeds ? Side::Goal::Info
                        : r == Role::MagnetNobodyHas  ? Side::Goal::Nothing
                                                      : Side::Goal::AllPieces;
      ours.add(fixtures[i], r == Role::Seeds, r == Role::Seeds || r == Role::Leeches, goal);
    }
    // Measured while only our client has torrents and no peer has been added, so held minus empty
    // is the cost of the torrents themselves.
    const auto held = currentUsage(root);
    for (int i = 0; i < numTorrents; ++i) {
      const Role r = roleOf(i);
      if (r == Role::MagnetNobodyHas) continue;
      // The peer holds the complete data except where we seed; there it starts empty and downloads
      // from us. It gets 180 torrents, as the magnets nobody has are left out.
      peer.add(fixtures[i], r != Role::Seeds, true, Side::Goal::AllPieces);
    }
    // Every peer connection but those of torrents we seed is ours to dial.
    for (int i = 0; i < numTorrents; ++i) {
      const Role r = roleOf(i);
      if (r == Role::Leeches || r == Role::MagnetThePeerSeeds) ours.addPeer(static_cast<std::size_t>(i), peer.port());
    }
    // j counts positions in the peer's list, which has no entry for the skipped magnets: torrent 9
    // is skipped, so torrent 10 is at j = 9.
    for (std::size_t j = 0, i = 0; i < static_cast<std::size_t>(numTorrents); ++i) {
      if (roleOf(static_cast<int>(i)) == Role::MagnetNobodyHas) continue;
      if (roleOf(static_cast<int>(i)) == Role::Seeds) peer.addPeer(j, ours.port());
      ++j;
    }

    Clock::duration worstStatus{};
    ProcessUsage peak = held;
    std::string status;
    const auto done = [&](Side& s) {
      std::lock_guard lock(s.cl->_mu);
      for (std::size_t i = 0; i < s.torrents.size(); ++i) {
        const auto& t = s.torrents[i];
        // These magnets can never get their info, so waiting for them would keep the test from
        // finishing.
        if (s.goals[i] == Side::Goal::Nothing) continue;
        if (!t->haveInfo()) return false;
        if (s.goals[i] == Side::Goal::AllPieces && !t->haveAllPieces()) return false;
      }
      return true;
    };
    // The condition also does the measuring: each poll times one status text and samples the
    // usage, so the worst time and the peak cover the whole transfer.
    const bool finished = eventually(100s, [&] {
      const auto start = Clock::now();
      status = ours.cl->StatusText();
      worstStatus = std::max(worstStatus, Clock::now() - start);
      const auto u = currentUsage(root);
      // Each figure keeps its own maximum, so the peak may combine values from different moments.
      peak = {std::max(peak.fds, u.fds), std::max(peak.threads, u.threads), std::max(peak.rssKiB, u.rssKiB)};
      return done(ours) && done(peer);
    });
    EXPECT_TRUE(finished) << status;
    EXPECT_NE(status.find(ostrim::Sprintf("# Torrents: %d\n", numTorrents)), std::string::npos);
    const auto busy = currentUsage(root);
    // With no sustained load asked for, this is already past and the loop does not run.
    const auto until = Clock::now() + sustainedLoad();
    while (Clock::now() < until) {
      const auto start = Clock::now();
      status = ours.cl->StatusText();
      worstStatus = std::max(worstStatus, Clock::now() - start);
      std::printf("holding: %s, status text %.1f ms at worst\n", currentUsage(root).String().c_str(), ms(worstStatus));
      std::fflush(stdout);
      std::this_thread::sleep_for(5s);
    }

    for (auto* s : {&ours, &peer}) {
      for (const auto& t : s->torrents) t->Drop();
      // The test's own pointers must go too, or they would keep the dropped torrents alive and the
      // usage could not be expected to fall.
      s->torrents.clear();
      s->goals.clear();
    }
    // Descriptors and threads may take a while to go, hence the polling. Memory is printed but not
    // checked, since the allocator may keep freed pages.
    const bool returned = eventually(60s, [&] {
      const auto u = currentUsage(root);
      return u.fds <= empty.fds && u.threads <= empty.threads;
    });
    const auto dropped = currentUsage(root);
    EXPECT_TRUE(returned) << "two empty clients " << empty.String() << ", after dropping every torrent "
                          << dropped.String();
    std::printf(
        "%d torrents\nbefore the clients: %s\ntwo empty clients: %s\nholding %d torrents (no peers yet): %s\n"
        "with the peer's %d, at the peak of the transfers: %s\nevery transfer done: %s\n"
        "after dropping them all: %s (RSS %d MiB once trimmed)\n"
        "per torrent held: %.2f fds, %.2f threads, %.1f KiB\nstatus text %.1f ms at worst, %zu bytes\n",
        numTorrents, before.String().c_str(), empty.String().c_str(), numTorrents, held.String().c_str(),
        numTorrents - numTorrents / 10, peak.String().c_str(), busy.String().c_str(), dropped.String().c_str(),
        static_cast<int>(trimmedRssKiB() / 1024), static_cast<double>(held.fds - empty.fds) / numTorrents,
        static_cast<double>(held.threads - empty.threads) / numTorrents,
        static_cast<double>(held.rssKiB - empty.rssKiB) / numTorrents, ms(worstStatus), status.size());
    EXPECT_LT(worstStatus, 5s);
  }
  // Both sides went out of scope above, which closed their clients, so the process should come
  // back to what it held before them.
  const bool closed = eventually(30s, [&] {
    const auto u = currentUsage(root);
    return u.fds <= before.fds && u.threads <= before.threads;
  });
  EXPECT_TRUE(closed) << "before " << before.String() << ", after closing " << currentUsage(root).String();
  std::error_code ec;
  // The error_code form keeps a failed cleanup from throwing out of the test.
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace torrent::testing
