// Our client against python3-libtorrent on loopback, both ways and in every obfuscation mode: a
// libtorrent leecher downloads a torrent our client seeds, and our client dials a libtorrent
// seeder and learns its extensions, pieces and choke state.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "../conn_fixture.h"
#include "seeder.h"
#include "torrent/vars.h"

namespace torrent::testing {
namespace {

using namespace std::chrono_literals;

struct Mode {
  const char* name;
  HeaderObfuscationPolicy ours;
  const char* theirs;  // libtorrent's in/out policy
  bool encrypted;      // what the connection ends up with
};

void PrintTo(const Mode& mode, std::ostream* os) { *os << mode.name; }

const Mode kModes[] = {
    {"disabled", {true, false}, "disabled", false},
    {"preferred", {false, true}, "enabled", true},
    {"required", {true, true}, "forced", true},
};

class LibtorrentConn : public ::testing::TestWithParam<Mode> {};

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST_P(LibtorrentConn, LeecherDownloadsWhatWeSeed) {
  const Mode& mode = GetParam();
  auto tc = startClient(makeTorrent(patternBytes(40 * 16384 + 777, 3), 16384, {}, "seeded.bin"), true,
                        [&](ClientConfig& c) { c.HeaderObfuscationPolicy_ = mode.ours; });
  const auto encryptedBefore = torrentVars().Value("handshakes received encrypted");
  const auto plainBefore = torrentVars().Value("handshakes received unencrypted");
  auto leecher = LibtorrentLeecher::Start({tc->f.infoBytes, tc->port, mode.theirs});
  ASSERT_TRUE(leecher) << leecher.error().message();
  auto done = (*leecher)->Wait(45s);
  ASSERT_TRUE(done) << done.error().message() << "\n" << tc->logs->all();
  EXPECT_EQ(readFile((*leecher)->DataDir() + "/seeded.bin"), tc->f.data);
  // It came to us, in the mode both sides accept.
  if (mode.encrypted) {
    EXPECT_GT(torrentVars().Value("handshakes received encrypted"), encryptedBefore);
  } else {
    EXPECT_GT(torrentVars().Value("handshakes received unencrypted"), plainBefore);
  }
  // We unchoked an interested peer and sent it every block; its haves came back.
  EXPECT_GE(tc->t->Stats().ConnStats_.ChunksWritten.Int64(), 41);
  EXPECT_GT(messageTypesReceived().Value("Interested"), 0);
  EXPECT_GT(messageTypesReceived().Value("Have"), 0);
}

TEST_P(LibtorrentConn, WeDialASeeder) {
  const Mode& mode = GetParam();
  SeederOptions so;
  so.encryption = mode.theirs;
  auto seeder = LibtorrentSeeder::Start(so);
  ASSERT_TRUE(seeder) << seeder.error().message();
  auto mi = metainfo::LoadFromFile((*seeder)->Dir() + "/data.bin.torrent");
  ASSERT_TRUE(mi);
  auto tc = startClient(makeTorrent(patternBytes(1000), 16384), false,
                        [&](ClientConfig& c) { c.HeaderObfuscationPolicy_ = mode.ours; });
  auto [t, err] = tc->cl->AddTorrent(*mi);
  ASSERT_FALSE(err) << err.message();
  t->DownloadAll();
  // No data is requested (nor written into the default storage): the connection stays as the
  // handshakes left it, not interested, and not dropped as mutually complete.
  t->DisallowDataDownload();
  {
    // The torrent's peer reserve belongs to the client lock: the piece hashers started by
    // AddTorrent open connections from it under that lock.
    std::lock_guard lock(tc->cl->_mu);
    t->addPeer(StringAddr{"127.0.0.1:" + std::to_string((*seeder)->Port())}, false);
  }
  std::shared_ptr<PeerConn> c;
  bool ready = false;
  for (int i = 0; i < 3000 && !ready; ++i) {
    std::this_thread::sleep_for(10ms);
    std::lock_guard lock(tc->cl->_mu);
    if (t->conns.empty()) continue;
    c = *t->conns.begin();
    // Its extended handshake and its pieces have arrived.
    ready = c->PeerExtensionIDs.has_value() && c->peerHasAllPieces().first;
  }
  ASSERT_TRUE(ready) << (c ? "connected, no extended handshake or pieces yet" : "no connection") << "\n"
                     << tc->logs->all();
  {
    std::lock_guard lock(tc->cl->_mu);
    EXPECT_TRUE(c->outgoing);
    EXPECT_EQ(c->headerEncrypted, mode.encrypted);
    EXPECT_TRUE(c->supportsExtension("ut_metadata"));
    EXPECT_NE(c->peerClientName().find("libtorrent"), std::string::npos) << c->peerClientName();
    EXPECT_TRUE(c->PeerExtensionBytes.SupportsExtended());
    // A seed wants nothing of us.
    EXPECT_FALSE(c->peerInterested);
    EXPECT_FALSE(c->Interested);
    // Our interest goes out through the writer; the seed then unchokes us.
    EXPECT_TRUE(c->setInterested(true));
  }
  bool unchoked = false;
  for (int i = 0; i < 3000 && !unchoked; ++i) {
    std::this_thread::sleep_for(10ms);
    std::lock_guard lock(tc->cl->_mu);
    unchoked = !c->peerChoking;
  }
  EXPECT_TRUE(unchoked) << tc->logs->all();
  EXPECT_FALSE(c->closed.isSet());
}

// The same over uTP, the only transport either side speaks: a few MiB in pieces of 256 KiB.
TEST(LibtorrentUtp, LeecherDownloadsWhatWeSeed) {
  for (const Mode& mode : {kModes[0], kModes[2]}) {
    SCOPED_TRACE(mode.name);
    auto tc = startClient(makeTorrent(patternBytes(5 * 1024 * 1024 + 321, 5), 256 * 1024, {}, "seeded.bin"), true,
                          [&](ClientConfig& c) {
                            c.DisableTCP = true;
                            c.DisableUTP = false;
                            c.HeaderObfuscationPolicy_ = mode.ours;
                          });
    const auto overUdp = torrentVars().Value("accepted conn network=udp");
    LeecherOptions lo{tc->f.infoBytes, tc->port, mode.theirs};
    lo.transport = "utp";
    lo.timeoutSeconds = 60;
    auto leecher = LibtorrentLeecher::Start(lo);
    ASSERT_TRUE(leecher) << leecher.error().message();
    auto done = (*leecher)->Wait(65s);
    ASSERT_TRUE(done) << done.error().message() << "\n" << tc->logs->all();
    EXPECT_EQ(readFile((*leecher)->DataDir() + "/seeded.bin"), tc->f.data);
    EXPECT_GT(torrentVars().Value("accepted conn network=udp"), overUdp);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, LibtorrentConn, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace torrent::testing
