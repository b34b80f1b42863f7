// Our DHT against two independent implementations, python3-libtorrent's and npm bittorrent-dht's,
// on 127.0.0.1: each bootstraps from a node of ours, finds the torrent our client announced, and
// our client finds the torrent it announced.

#include <gtest/gtest.h>

#include <filesystem>

#include "../download_fixture.h"
#include "peer_process.h"
#include "torrent/dht/id.h"
#include "torrent/dht/server.h"

namespace torrent {
namespace {

using namespace std::chrono_literals;

// One implementation under test: its name labels the test case, and command builds the argument
// list for its process from the host:port to bootstrap from.
struct Impl {
  const char* name;
  std::vector<std::string> (*command)(const std::string& bootstrap);
};

std::vector<std::string> libtorrentNode(const std::string& bootstrap) {
  // The program is given by its full path because PeerProcess starts it with posix_spawn, which
  // does not search PATH.
  return {"/usr/bin/python3", std::string(OSTRIM_SOURCE_DIR) + "/tests/torrent/dht/libtorrent_dht_node.py", bootstrap};
}

std::vector<std::string> npmNode(const std::string& bootstrap) {
  return {"/usr/bin/node", std::string(OSTRIM_SOURCE_DIR) + "/tests/torrent/dht/npm/dht_node.mjs",
          std::string(OSTRIM_SOURCE_DIR) + "/third_party/dht-npm", bootstrap};
}

class DhtInterop : public ::testing::TestWithParam<Impl> {};

TEST_P(DhtInterop, FindsWhatOurClientAnnouncedAndWeFindWhatItAnnounced) {
  // A missing package fails the test instead of skipping it, so an incomplete setup cannot pass
  // unnoticed.
  if (std::string(GetParam().name) == "npm") {
    const std::string installed = std::string(OSTRIM_SOURCE_DIR) + "/third_party/dht-npm/node_modules/bittorrent-dht";
    ASSERT_TRUE(std::filesystem::exists(installed)) << "scripts/setup installs it";
  }
  dht::ServerConfig sc;
  sc.Conn = *dht::UdpSocket::Listen("udp4", "127.0.0.1", 0);
  sc.TickInterval = 50ms;
  // Every node of the test shares 127.0.0.1, and with it one rate-limit bucket.
  const auto unlimited = [](dht::ServerConfig& c) {
    c.PacketsPerSecondPerAddr = 1e6;
    c.PacketBurstPerAddr = 1e6;
  };
  unlimited(sc);
  auto node = *dht::Server::New(std::move(sc));
  const int nodePort = node->Addr()->ipPort()->second;

  const auto f = testing::makeTorrent(testing::patternBytes(64 * 1024, 3), 16 * 1024);
  auto ours = testing::startDownloadClient(f, true, false, [nodePort, unlimited](ClientConfig& c) {
    c.NoDHT = false;
    c.ConfigureBrenvikDhtServer = unlimited;
    c.DhtStartingNodes = [nodePort](const std::string&) -> StartingNodesGetter {
      return [nodePort] {
        return Result<std::vector<KrpcNodeAddr>>(std::vector{KrpcNodeAddr{*net::ParseIP("127.0.0.1"), nodePort}});
      };
    };
  });
  dht::Id ourHash;
  std::copy(f.infoHash.begin(), f.infoHash.end(), ourHash.begin());
  // One deadline covers each polling loop below, so time spent waiting for our announce is no
  // longer available to the lookups.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (node->NumStoredPeers(ourHash) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "our client never announced";
    std::this_thread::sleep_for(10ms);
  }

  testing::PeerProcess peer(GetParam().command("127.0.0.1:" + std::to_string(nodePort)));
  // The peer's first expected line; nothing is sent to it before this has arrived.
  ASSERT_TRUE(peer.expect("port "));
  // Bootstrapped: our node is in its routing table.
  for (;;) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never bootstrapped";
    peer.send("nodes");
    const auto n = peer.expect("nodes ");
    ASSERT_TRUE(n);
    // "nodes " is six characters long, so "nodes 3" leaves "3".
    if (std::stoi(n->substr(6)) >= 1) break;
    std::this_thread::sleep_for(100ms);
  }

  const std::string ourHex = f.infoHash.HexString();
  const std::string ourAddr = "127.0.0.1:" + std::to_string(ours->port);
  bool found = false;
  while (!found) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << GetParam().name << " never found " << ourAddr;
    // A single lookup may miss the peer, so it is repeated until the deadline.
    peer.send("lookup " + ourHex);
    // An empty prefix matches each line. Reading goes on to "lookup-done" even after a match, so
    // that no line of this lookup is left over for the next command; a timeout or the end of the
    // process also ends the loop.
    for (auto line = peer.expect(""); line && *line != "lookup-done"; line = peer.expect("")) {
      found = found || *line == "peer " + ourHex + " " + ourAddr;
    }
  }

  const dht::Id theirs = dht::RandomId();
  // The same 20 bytes are needed in a second type, since the client's server takes an infohash::T
  // where the DHT code uses dht::Id.
  infohash::T theirHash;
  std::copy(theirs.begin(), theirs.end(), theirHash.begin());
  const std::string theirHex = theirHash.HexString();
  peer.send("announce " + theirHex + " 4567");
  const auto announced = peer.expect("announced ");
  ASSERT_TRUE(announced);
  // The port comes from the reply, after the ten characters of "announced ", and not from the 4567
  // that was asked for.
  const std::string theirAddr = "127.0.0.1:" + announced->substr(10);
  const auto server = ours->cl->DhtServers().at(0);
  found = false;
  while (!found) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "we never found " << theirAddr;
    auto a = server->Announce(theirHash, ours->port, true);
    ASSERT_TRUE(a) << a.error().message();
    // An empty batch marks the end of the search. Each round starts a new announce, because one
    // finished search yields no further peers.
    for (auto batch = (*a)->Peers(); !batch.empty(); batch = (*a)->Peers()) {
      for (const auto& p : batch) found = found || p.String() == theirAddr;
    }
    if (!found) std::this_thread::sleep_for(100ms);
  }
  node->Close();
}

// The name function replaces the numeric suffix of each case, so the names must be unique and made
// of letters, digits or underscores, as gtest demands.
INSTANTIATE_TEST_SUITE_P(Peers, DhtInterop, ::testing::Values(Impl{"libtorrent", libtorrentNode}, Impl{"npm", npmNode}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace torrent
