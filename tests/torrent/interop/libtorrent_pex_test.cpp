// Peer exchange with python3-libtorrent on loopback: libtorrent learns our client's peers from
// our messages and connects to them, and our client learns libtorrent's peers from its messages.

#include <gtest/gtest.h>

#include "../conn_fixture.h"
#include "seeder.h"

namespace torrent::testing {
namespace {

using namespace std::chrono_literals;

// No side has data: nobody completes, so no connection ends as mutually complete.
FixtureTorrent swarmTorrent() { return makeTorrent(patternBytes(4 * 16384, 9), 16384, {}, "swarm.bin"); }

TEST(LibtorrentPex, LibtorrentLearnsOurPeersFromUs) {
  auto ours = startClient(swarmTorrent(), false);
  auto other = startClient(swarmTorrent(), false);
  other->t->AddClientPeer(*ours->cl);
  ASSERT_TRUE(ours->waitConns(1));
  auto lt = LibtorrentSwarmPeer::Start(ours->f.infoBytes, {ours->port});
  ASSERT_TRUE(lt) << lt.error().message();
  // Told of our other client only by our peer exchange, libtorrent connects to it.
  EXPECT_TRUE((*lt)->WaitPeer(other->port, kLibtorrentSourcePex, 60s)) << ours->logs->all();
}

TEST(LibtorrentPex, WeLearnLibtorrentsPeersFromIt) {
  auto relay = LibtorrentSwarmPeer::Start(swarmTorrent().infoBytes, {});
  ASSERT_TRUE(relay) << relay.error().message();
  auto far = LibtorrentSwarmPeer::Start(swarmTorrent().infoBytes, {(*relay)->Port()});
  ASSERT_TRUE(far) << far.error().message();
  ASSERT_TRUE((*far)->WaitPeer((*relay)->Port(), 0, 30s));
  auto ours = startClient(swarmTorrent(), false);
  {
    std::lock_guard lock(ours->cl->_mu);
    ours->t->addPeer(StringAddr{"127.0.0.1:" + std::to_string((*relay)->Port())}, false);
  }
  // Told of the far peer by the relay's peer exchange, we connect to it. libtorrent learns of us
  // from the relay as well and may dial us at the same moment, keeping one of the two
  // connections: either way the far peer ends up connected at the port it listens on.
  const pp::NodeAddr farAddr{{127, 0, 0, 1}, (*far)->Port()};
  EXPECT_TRUE(eventually(
      [&] {
        std::lock_guard lock(ours->cl->_mu);
        bool told = false, connected = false;
        for (const auto& c : ours->t->conns) {
          told = told || c->pex.remoteLiveConn(farAddr);
          const auto dial = c->remoteDialAddrPort();
          connected = connected || (dial && dial->port == (*far)->Port());
        }
        return told && connected;
      },
      60s))
      << ours->logs->all();
}

}  // namespace
}  // namespace torrent::testing
