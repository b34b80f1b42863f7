/*
 * Floods the engine's counter maps with distinct names to check that they stay bounded, then looks
 * a nested map up by its published name.
 */
#include <gtest/gtest.h>

#include "base/format.h"
#include "torrent/vars.h"

namespace torrent {
namespace {

TEST(EngineCounters, MapsKeyedByWhatPeersSendStayBounded) {
  init();
  for (vars::Map* m : {&messageTypesReceived(), &completedHandshakeConnectionFlags(), &peersSupportingExtension(),
                       &successfulHandshakePeerReservedBytes(), &torrentVars()}) {
    // 5000 distinct names exceed the 1024-key bound, so some adds must land under the overflow
    // key.
    for (int i = 0; i < 5000; ++i) m->Add(ostrim::Sprintf("hostile name %d", i), 1);
    EXPECT_LE(m->Len(), 1024u);
    EXPECT_GT(m->Value(vars::OverflowKey), 0);
  }
  // The nested maps are published inside "torrent".
  EXPECT_EQ(vars::NewMap("torrent")->Get("peers supporting extension").get(), &peersSupportingExtension());
  EXPECT_EQ(maxLocalToRemoteRequests, 963);
  EXPECT_NE(addrHashSeed(), 0u);
}

}  // namespace
}  // namespace torrent
