// aria2 downloads a torrent our client seeds, found through a tracker of the test's own, in each
// obfuscation mode both sides accept.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "../conn_fixture.h"
#include "seeder.h"

namespace torrent::testing {
namespace {

using namespace std::chrono_literals;

struct Aria2Mode {
  const char* name;
  HeaderObfuscationPolicy ours;
  std::vector<std::string> theirs;
};

void PrintTo(const Aria2Mode& mode, std::ostream* os) { *os << mode.name; }

class Aria2Conn : public ::testing::TestWithParam<Aria2Mode> {};

TEST_P(Aria2Conn, DownloadsWhatWeSeed) {
  const Aria2Mode& mode = GetParam();
  auto tc = startClient(makeTorrent(patternBytes(20 * 16384 + 99, 5), 16384, {}, "aria.bin"), true,
                        // aria2 opens with an obfuscated handshake and falls back to a plain one
                        // on a new connection: one failed handshake must not bar it.
                        [&](ClientConfig& c) { c.HeaderObfuscationPolicy_ = mode.ours; });
  auto tracker = StaticTracker::Start(tc->port);
  ASSERT_TRUE(tracker) << tracker.error().message();
  const std::string torrentPath = tc->dir + "/aria.torrent";
  WriteTorrentFile(torrentPath, (*tracker)->AnnounceURL(), tc->f.infoBytes);
  const std::string out = tc->dir + "/aria-out";
  std::vector<std::string> args = {"/usr/bin/aria2c", "--dir=" + out, "--seed-time=0", "--enable-dht=false",
                                   "--enable-dht6=false", "--bt-enable-lpd=false", "--enable-peer-exchange=false",
                                   "--file-allocation=none", "--bt-stop-timeout=30", "--summary-interval=0",
                                   "--listen-port=" + std::to_string(40000 + ::getpid() % 20000), torrentPath};
  args.insert(args.end() - 1, mode.theirs.begin(), mode.theirs.end());
  auto rc = RunUntil(args, nullptr, 45s);
  ASSERT_TRUE(rc) << rc.error().message();
  EXPECT_EQ(*rc, 0) << tc->logs->all();
  std::ifstream f(out + "/aria.bin", std::ios::binary);
  const std::vector<std::uint8_t> got{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  EXPECT_EQ(got, tc->f.data);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Aria2Conn,
    ::testing::Values(Aria2Mode{"plain", {true, false}, {"--bt-require-crypto=false"}},
                      Aria2Mode{"preferred", {false, true}, {}},
                      Aria2Mode{"required", {true, true}, {"--bt-require-crypto=true", "--bt-min-crypto-level=arc4"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace torrent::testing
