#pragma once
// Holepunch rendezvous: relaying a peer's request to meet another peer we are both connected to,
// answering with the error codes when we cannot, dialling when a relay tells us to connect, and
// asking relays for a rendezvous when our own dials to a peer failed. Reaches the torrent and its
// connections only through the two interfaces below; runs with the client lock held.

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "torrent/log/logger.h"
#include "torrent/peer_protocol/pex.h"
#include "torrent/peer_protocol/ut-holepunch/ut_holepunch.h"
#include "torrent/vars/vars.h"

namespace torrent::holepunch {

namespace pp = peer_protocol;
namespace uh = peer_protocol::ut_holepunch;
using ostrim::Error;

// Dials that connect messages may start, per relaying connection and for the whole client: a
// peer must not make us dial arbitrary addresses at its own pace.
inline constexpr double relayConnectsPerSecond = 0.2;
inline constexpr int relayConnectsBurst = 4;
inline constexpr double totalConnectsPerSecond = 2;
inline constexpr int totalConnectsBurst = 10;

// One connection of the torrent.
class conn {
 public:
  virtual ~conn() = default;
  // The address the peer accepts connections at, in the form its IP is held in.
  virtual ostrim::Result<pp::NodeAddr> dialAddr() const = 0;
  virtual bool supportsHolepunch() const = 0;
  virtual bool supportsPex() const = 0;
  // Whether the peer's own peer exchange lists a among its connections, and the flags it gave.
  virtual bool saysConnectedTo(const pp::NodeAddr& a) const = 0;
  virtual std::optional<pp::PexPeerFlags> flagsFor(const pp::NodeAddr& a) const = 0;
  // Queues m for the peer; nothing when the peer never announced the extension.
  virtual void send(const uh::Msg& m) = 0;
  virtual std::string String() const = 0;
  // "%p" of the connection, for logs.
  virtual const void* id() const = 0;
};

// The torrent, as rendezvous sees it.
class swarm {
 public:
  virtual ~swarm() = default;
  virtual std::vector<conn*> conns() = 0;
  // Whether a is one of our own listen addresses.
  virtual bool ownAddr(const pp::NodeAddr& a) const = 0;
  // Starts a dial to e that the relay asked for, with the flags the relay's peer exchange gave.
  virtual void connect(const pp::NodeAddr& e, conn& relay, std::optional<pp::PexPeerFlags> flags) = 0;
  virtual const log::Logger& logger() const = 0;
  virtual vars::Map& counters() = 0;
};

// "holepunch rendezvous ipv4 messages sent" and its kin.
void countMessage(vars::Map& counters, const uh::Msg& m, std::string_view direction);

// One message received from s. Only an unknown kind is an error (it ends the connection).
Error handleReceived(const uh::Msg& m, conn& s, swarm& w);

// Asks every connection that may be connected to a to relay a rendezvous with it: those that
// support the extension and either do not exchange peers or list a. "no eligible relays" when
// none does.
Error trySendRendezvous(const pp::NodeAddr& a, swarm& w);

}  // namespace torrent::holepunch
