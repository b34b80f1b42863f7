/*
 * Runs the download client against real tracker processes, with either a second client of our own
 * or a libtorrent process as the other peer. Each exchange gets a seeder announced first, then
 * starts a leecher that knows nothing but the tracker, and compares the finished data with the
 * fixture. Progress is observed by polling the announcers' status rows or by waiting for events
 * from the tracker. That order matters: a leecher that announces before the seeder would get an
 * answer without it.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <fstream>

#include "download_fixture.h"
#include "torrent/bencode/bencode.h"
#include "torrent/tracker/tracker.h"
#include "tracker_process.h"

namespace torrent {
namespace {

using namespace std::chrono_literals;
using testing::DownloadClient;
using testing::NodeTracker;
using testing::Opentracker;

// Adds the URLs to the running torrent as a single tier. A failed ASSERT here returns only from
// this helper, so the calling test goes on and fails later, at its wait.
void useTrackers(DownloadClient& dc, const std::vector<std::string>& urls) {
  TorrentSpec spec;
  spec.InfoHash = dc.t->InfoHash();
  spec.Trackers = {urls};
  ASSERT_FALSE(dc.t->MergeSpec(spec));
}

// The announcers' status rows once every one of them has finished an announce.
std::vector<std::pair<std::string, std::string>> awaitAnnounced(DownloadClient& dc, std::size_t n) {
  std::vector<std::pair<std::string, std::string>> rows;
  // Polls for about 30 seconds, 3000 rounds of 10ms. On a timeout the last rows are returned as
  // they are, so callers check the contents themselves.
  for (int i = 0; i < 3000; ++i) {
    {
      // The client's lock covers only the snapshot and is released before the sleep.
      std::lock_guard lock(dc.cl->_mu);
      rows = dc.t->trackerStatusRows();
    }
    // The count is needed as well: none_of is true for an empty list, which would pass as finished
    // before any announcer exists. A failed announce also counts as finished.
    if (rows.size() == n &&
        std::none_of(rows.begin(), rows.end(), [](const auto& r) { return r.second.ends_with("last ann: never"); })) {
      return rows;
    }
    std::this_thread::sleep_for(10ms);
  }
  return rows;
}

std::string joined(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string s;
  for (const auto& [u, line] : rows) s += u + "  " + line + "\n";
  return s;
}

// Two of our clients that know each other only through the tracker: the seeder announces first,
// so the leecher's first announce hands it the seeder.
// One torrent per case: a tracker keeps the peers of earlier cases in its swarm.
testing::FixtureTorrent throughTracker(std::uint32_t n) {
  // The number n varies the content and with it the info hash, while the same n gives the same
  // torrent again.
  return testing::makeTorrent(testing::patternBytes(200 * 1024, n), 16384, {}, "through-tracker");
}

void downloadThrough(const std::string& url, std::uint32_t n, bool ipv6 = false) {
  const auto f = throughTracker(n);
  const auto v6 = [&](ClientConfig& c) {
    if (ipv6) {
      // Port 0 lets the system choose a free port, so seeder and leecher can both listen on ::1.
      ASSERT_FALSE(c.SetListenAddr("[::1]:0"));
    }
  };
  auto seeder = testing::startDownloadClient(f, true, false, v6);
  useTrackers(*seeder, {url});
  // "udp://" has an announcer per address family.
  const std::size_t announcers = url.starts_with("udp://") ? 2 : 1;
  const auto seederRows = awaitAnnounced(*seeder, announcers);
  // Being finished does not mean success, so the row has to mention peers before the leecher is
  // started.
  ASSERT_NE(joined(seederRows).find("peers"), std::string::npos) << joined(seederRows);
  auto leecher = testing::startDownloadClient(f, false, false, v6);
  useTrackers(*leecher, {url});
  // The streamed diagnostics are evaluated only when the expectation fails, so the extra wait in
  // awaitAnnounced costs a passing run nothing.
  EXPECT_TRUE(leecher->waitComplete(60s)) << joined(awaitAnnounced(*leecher, announcers)) << leecher->status();
  EXPECT_EQ(leecher->readAll(), f.data);
}

TEST(TrackerInterop, OpentrackerHttpAndUdp) {
  const auto hex = [](const testing::FixtureTorrent& f) {
    return ostrim::Sprintf("%x", std::span<const std::uint8_t>(f.infoHash));
  };
  // The tracker is given the hashes up front. They match because downloadThrough builds its
  // torrents from the same numbers, 1 and 2; a new case here needs its hash in this list too.
  Opentracker ot({hex(throughTracker(1)), hex(throughTracker(2))});
  SCOPED_TRACE(ot.http());
  downloadThrough(ot.http(), 1);
  // Traces last until the end of the scope, so a failure in the UDP run prints both URLs and the
  // last one added is the one in use.
  SCOPED_TRACE(ot.udp());
  downloadThrough(ot.udp(), 2);
}

TEST(TrackerInterop, BittorrentTrackerHttpUdpAndHttp6) {
  ASSERT_TRUE(NodeTracker::installed()) << "run scripts/setup";
  NodeTracker bt(2h);
  SCOPED_TRACE(bt.http());
  downloadThrough(bt.http(), 1);
  SCOPED_TRACE(bt.udp());
  downloadThrough(bt.udp(), 2);
  SCOPED_TRACE(bt.http6());
  downloadThrough(bt.http6(), 3, true);
}

// A fixture torrent's data and metainfo file in a directory of their own, for libtorrent.
struct OnDisk {
  explicit OnDisk(const testing::FixtureTorrent& f, bool withData) {
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/ostrim-lt-tracker-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    dir = tmpl;
    metainfo::MetaInfo mi;
    // The info dictionary is passed on as its original bytes, not encoded anew, so the info hash
    // stays that of the fixture.
    mi.InfoBytes = bencode::Bytes(f.infoBytes);
    const auto raw = bencode::MustMarshal(mi);
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // peer process opens it.
    std::ofstream(dir + "/t.torrent", std::ios::binary).write(reinterpret_cast<const char*>(raw.data()),
                                                                static_cast<std::streamsize>(raw.size()));
    // Without the data the directory holds only the metainfo, and the peer has to download the
    // content.
    if (withData) {
      std::ofstream(dir + "/" + f.info.Name, std::ios::binary)
          .write(reinterpret_cast<const char*>(f.data.data()), static_cast<std::streamsize>(f.data.size()));
    }
  }
  ~OnDisk() {
    std::error_code ec;
    // The overload with an error code reports a failed removal without throwing, which would end
    // the process if it left a destructor.
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
};

// Starts the helper script and returns once it has printed its ready line; any other first line
// throws and fails the test. The script works inside d.dir, so the OnDisk has to outlive the
// process, which the callers ensure by declaring it first.
std::unique_ptr<testing::ChildProcess> libtorrentPeer(const OnDisk& d, const std::string& tracker, bool seed) {
  auto p = std::make_unique<testing::ChildProcess>(std::vector<std::string>{
      "/usr/bin/python3", std::string(OSTRIM_SOURCE_DIR) + "/tests/torrent/tracker/lt_tracker_peer.py",
      d.dir + "/t.torrent", d.dir, tracker, seed ? "seed" : "leech"});
  if (!p->readLine(30s).starts_with("ready ")) throw std::runtime_error("libtorrent peer did not start");
  return p;
}

TEST(TrackerInterop, LibtorrentAndWeFindEachOtherThroughTheTracker) {
  ASSERT_TRUE(NodeTracker::installed()) << "run scripts/setup";
  NodeTracker bt(2h);
  {
    // libtorrent seeds, we download.
    const auto f = throughTracker(11);
    OnDisk d(f, true);
    auto seeder = libtorrentPeer(d, bt.http(), true);
    // The ready line does not say that the announce has arrived, so the test waits for the tracker
    // to report it before starting the leecher.
    ASSERT_TRUE(bt.awaitEvent("\"start\"", 30s));
    auto leecher = testing::startDownloadClient(f, false);
    useTrackers(*leecher, {bt.http()});
    EXPECT_TRUE(leecher->waitComplete(60s)) << joined(awaitAnnounced(*leecher, 1)) << leecher->status();
    EXPECT_EQ(leecher->readAll(), f.data);
  }
  {
    // We seed, libtorrent downloads.
    const auto f = throughTracker(12);
    auto seeder = testing::startDownloadClient(f, true);
    useTrackers(*seeder, {bt.udp()});
    const auto rows = awaitAnnounced(*seeder, 2);
    ASSERT_NE(joined(rows).find("peers"), std::string::npos) << joined(rows);
    OnDisk d(f, false);
    auto leecher = libtorrentPeer(d, bt.udp(), false);
    EXPECT_EQ(leecher->readLine(150s), "complete") << seeder->status();
  }
}

TEST(TrackerScheduling, IntervalHonouredStoppedSentOthersKeepWorking) {
  ASSERT_TRUE(NodeTracker::installed()) << "run scripts/setup";
  NodeTracker bt(2h);
  // A tracker that refuses, and a UDP port where nobody listens.
  httplib::Server hostile;
  const int hostilePort = hostile.bind_to_any_port("127.0.0.1");
  hostile.Get(R"(/.*)", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("d14:failure reason20:passkey not acceptede", "text/plain");
  });
  std::thread hostileThread([&] { hostile.listen_after_bind(); });
  // The socket is bound but never read. Keeping it open reserves the port and lets datagrams
  // arrive without a reply, so the announce runs into its deadline instead of being refused at
  // once.
  const int deadFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(deadFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // The zeroed sin_port let the kernel pick a port at bind; getsockname reads it back for the URL.
  socklen_t alen = sizeof a;
  ::getsockname(deadFd, reinterpret_cast<sockaddr*>(&a), &alen);
  // The path segment before announce plays the part of a passkey, which the status rows must show
  // only as REDACTED.
  const std::string hostileUrl = "http://127.0.0.1:" + std::to_string(hostilePort) + "/0123456789abcdef0123/announce";
  const std::string deadUrl = "udp4://127.0.0.1:" + std::to_string(ntohs(a.sin_port));

  const auto f = testing::makeTorrent(testing::patternBytes(100 * 1024), 16384, {}, "scheduled");
  auto seeder = testing::startDownloadClient(f, true);
  useTrackers(*seeder, {bt.http()});
  ASSERT_TRUE(bt.awaitEvent("\"start\"", 30s));
  const auto seederRows = awaitAnnounced(*seeder, 1);
  // A seeder wants no peers: the tracker's two hours hold.
  ASSERT_EQ(seederRows.size(), 1u);
  // The countdown starts at two hours, so just after the announce the remaining time reads 1h59m
  // and some seconds.
  EXPECT_TRUE(seederRows[0].second.starts_with("next ann: 1h59m")) << joined(seederRows);

  auto leecher = testing::startDownloadClient(f, false);
  useTrackers(*leecher, {hostileUrl, deadUrl, bt.udp()});
  EXPECT_TRUE(leecher->waitComplete(60s)) << leecher->status();
  const auto rows = awaitAnnounced(*leecher, 4);
  const std::string text = joined(rows);
  EXPECT_NE(text.find("announcing: tracker gave failure reason: \"passkey not accepted\""), std::string::npos) << text;
  EXPECT_EQ(text.find("0123456789abcdef0123"), std::string::npos) << text;
  EXPECT_NE(text.find("/REDACTED/announce"), std::string::npos) << text;
  EXPECT_NE(text.find("announcing: context deadline exceeded"), std::string::npos) << text;
  // A failed announce is retried a minute after it finished.
  for (const auto& [u, line] : rows) {
    if (line.find("announcing:") != std::string::npos) {
      EXPECT_TRUE(line.starts_with("next ann: ")) << line;
    }
  }

  // Dropping the torrent sends "stopped" while the client is still up.
  seeder->t->Drop();
  EXPECT_TRUE(bt.awaitEvent("\"stop\"", 30s));
  // listen_after_bind returns only after stop(), so joining first would block forever.
  hostile.stop();
  hostileThread.join();
  ::close(deadFd);
}

}  // namespace
}  // namespace torrent
