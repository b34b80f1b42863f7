/*
 * Creates the engine's counters and start-up values. Each accessor finds or creates its variable
 * on the first call and keeps it in a function static, so later calls need no lookup and the
 * reference stays valid. init() runs this early, so that the names are listed before any event is
 * counted.
 */
#include "torrent/vars.h"

#include <random>

#include "torrent/peer_addr.h"

namespace torrent {
namespace {

// Most engine events are counted in "torrent" under fixed names; the bound leaves room for all
// of them while still capping the names that embed what peers send.
constexpr std::size_t torrentMapMaxKeys = 1024;

// Finds or places a map under name inside the map "torrent". NewMap hands back the same map that
// torrentVars() uses, whichever runs first, which is why both pass the same bound. That map keeps
// the placed entry alive behind the returned reference.
vars::Map& nested(const char* name) {
  static const auto torrent = vars::NewMap("torrent", torrentMapMaxKeys);
  auto v = torrent->Get(name);
  if (!v) {
    torrent->Set(name, std::make_shared<vars::Map>());
    v = torrent->Get(name);
  }
  return dynamic_cast<vars::Map&>(*v);
}

}  // namespace

vars::Map& torrentVars() {
  static const auto m = vars::NewMap("torrent", torrentMapMaxKeys);
  return *m;
}
vars::Map& successfulHandshakePeerReservedBytes() {
  static vars::Map& m = nested("successful_peer_wire_protocol_handshake_peer_reserved_bytes");
  return m;
}
vars::Map& peersSupportingExtension() {
  static vars::Map& m = nested("peers supporting extension");
  return m;
}
vars::Map& chunksReceived() {
  static vars::Map& m = nested("chunks received");
  return m;
}
vars::Map& completedHandshakeConnectionFlags() {
  static const auto m = vars::NewMap("completedHandshakeConnectionFlags");
  return *m;
}
vars::Map& requestedChunkLengths() {
  static const auto m = vars::NewMap("requestedChunkLengths");
  return *m;
}
vars::Map& messageTypesReceived() {
  static const auto m = vars::NewMap("messageTypesReceived");
  return *m;
}

vars::Int& connsToSelf() {
  static const auto v = vars::NewInt("connsToSelf");
  return *v;
}
vars::Int& receivedKeepalives() {
  static const auto v = vars::NewInt("receivedKeepalives");
  return *v;
}
vars::Int& requestsReceivedForMissingPieces() {
  static const auto v = vars::NewInt("requestsReceivedForMissingPieces");
  return *v;
}
vars::Int& torrentConcurrentChunkWrites() {
  static const auto v = vars::NewInt("torrentConcurrentChunkWrites");
  return *v;
}

// Drawn once per process. Two draws of rd fill the high and low 32 bits, and a zero is drawn
// again.
std::uint64_t addrHashSeed() {
  static const std::uint64_t seed = [] {
    std::random_device rd;
    std::uint64_t s = 0;
    while (s == 0) s = (std::uint64_t{rd()} << 32) | rd();
    return s;
  }();
  return seed;
}

void init() {
  const std::uint8_t probe[1] = {0};
  (void)crc32c(probe);
  (void)torrentVars();
  // Publishes the counters at zero; an accessor such as connsToSelf() finds the same one by name.
  for (const char* name : {"pieceHashedCorrect", "pieceHashedNotCorrect", "connsToSelf", "receivedKeepalives",
                           "requestsReceivedForMissingPieces", "pieceInclinationsReused", "pieceInclinationsNew",
                           "pieceInclinationsPut", "torrentConcurrentChunkWrites"}) {
    (void)vars::NewInt(name);
  }
  (void)completedHandshakeConnectionFlags();
  (void)requestedChunkLengths();
  (void)messageTypesReceived();
  (void)successfulHandshakePeerReservedBytes();
  (void)peersSupportingExtension();
  (void)chunksReceived();
  (void)allPeerNetworks();
  (void)addrHashSeed();
}

}  // namespace torrent
