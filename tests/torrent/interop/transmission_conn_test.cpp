// transmission downloads a torrent our client seeds, found through a tracker of the test's own.
// transmission ignores loopback peers heard from a tracker, so it runs in a network namespace the
// test makes, joined to this one by a veth pair; our client and the tracker listen on this side.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>

#include "../conn_fixture.h"
#include "seeder.h"

namespace torrent::testing {
namespace {

using namespace std::chrono_literals;

int runIp(const std::vector<std::string>& args) {
  std::vector<std::string> full = {"/usr/sbin/ip"};
  full.insert(full.end(), args.begin(), args.end());
  auto rc = RunUntil(full, nullptr, 10s);
  return rc ? *rc : -1;
}

// A namespace with one veth link to this one, on a /30 of the benchmarking range picked from the
// process id, so that tests running at once get names and addresses of their own.
class PeerNamespace {
 public:
  PeerNamespace() {
    static std::atomic<int> serial{0};
    const int n = static_cast<int>(::getpid() % 100000) * 4 + serial++ % 4;
    const std::string tag = std::to_string(n);
    name_ = "ostrim-tr-" + tag;
    const std::string hostLink = "otr" + tag + "h", peerLink = "otr" + tag + "p";
    const int subnet = n % 32768;
    const std::string prefix =
        "198." + std::to_string(18 + subnet / 16384) + "." + std::to_string(subnet % 16384 / 64) + ".";
    const int base = subnet % 64 * 4;
    hostIp_ = prefix + std::to_string(base + 1);
    peerIp_ = prefix + std::to_string(base + 2);
    if (runIp({"netns", "add", name_}) != 0) return;
    made_ = true;
    ok_ = runIp({"link", "add", hostLink, "type", "veth", "peer", "name", peerLink}) == 0 &&
          runIp({"link", "set", peerLink, "netns", name_}) == 0 &&
          runIp({"addr", "add", hostIp_ + "/30", "dev", hostLink}) == 0 && runIp({"link", "set", hostLink, "up"}) == 0 &&
          runIp({"-n", name_, "addr", "add", peerIp_ + "/30", "dev", peerLink}) == 0 &&
          runIp({"-n", name_, "link", "set", peerLink, "up"}) == 0 &&
          runIp({"-n", name_, "link", "set", "lo", "up"}) == 0;
    // Deleting the namespace also removes the pair; a pair left outside it goes by name.
    if (!ok_) runIp({"link", "del", hostLink});
  }
  ~PeerNamespace() {
    if (made_) runIp({"netns", "del", name_});
  }
  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }
  const std::string& hostIp() const { return hostIp_; }
  const std::string& peerIp() const { return peerIp_; }

 private:
  std::string name_, hostIp_, peerIp_;
  bool made_ = false;
  bool ok_ = false;
};

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(TransmissionConn, DownloadsWhatWeSeed) {
  PeerNamespace ns;
  if (!ns.ok()) GTEST_SKIP() << "cannot make a network namespace (needs root and ip)";
  auto tc = startClient(makeTorrent(patternBytes(3 * 1024 * 1024 + 77, 9), 256 * 1024, {}, "tr.bin"), true,
                        [&](ClientConfig& c) { c.SetListenAddr(ns.hostIp() + ":0"); });
  auto tracker = StaticTracker::Start(tc->port, ns.hostIp());
  ASSERT_TRUE(tracker) << tracker.error().message();
  const std::string torrentPath = tc->dir + "/tr.torrent";
  WriteTorrentFile(torrentPath, (*tracker)->AnnounceURL(), tc->f.infoBytes);
  const std::string config = tc->dir + "/transmission", out = tc->dir + "/tr-out";
  std::filesystem::create_directories(config);
  std::filesystem::create_directories(out);
  std::ofstream(config + "/settings.json")
      << "{\"dht-enabled\": false, \"lpd-enabled\": false, \"pex-enabled\": false, \"utp-enabled\": false,"
         " \"port-forwarding-enabled\": false, \"bind-address-ipv4\": \""
      << ns.peerIp() << "\", \"peer-port\": 51413}";
  const auto complete = [&] { return readFile(out + "/tr.bin") == tc->f.data; };
  auto rc = RunUntil({"/usr/sbin/ip", "netns", "exec", ns.name(), "/usr/bin/transmission-cli", "-g", config, "-w", out,
                      "-p", "51413", "-M", torrentPath},
                     complete, 60s);
  ASSERT_TRUE(rc) << rc.error().message() << "\n" << tc->logs->all();
  EXPECT_TRUE(complete());
  EXPECT_GT(tc->t->Stats().ConnStats_.ChunksWritten.Int64(), 0);
}

}  // namespace
}  // namespace torrent::testing
