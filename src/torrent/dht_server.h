#pragma once
// What the client asks of a DHT server. The servers themselves come with the DHT node; until
// then a client has none.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "torrent/net/addr.h"
#include "torrent/peer_addr.h"
#include "torrent/types/infohash/infohash.h"

namespace torrent {

class DhtAnnounce {
 public:
  virtual ~DhtAnnounce() = default;
  virtual void Close() = 0;
  // The next batch of peer addresses; empty once the announce is over.
  virtual std::vector<IpPort> Peers() = 0;
};

class DhtServer {
 public:
  virtual ~DhtServer() = default;
  virtual Error AddNode(const KrpcNodeAddr& ni) = 0;
  virtual net::AddrPtr Addr() const = 0;
  virtual Result<std::shared_ptr<DhtAnnounce>> Announce(const infohash::T& hash, int port, bool impliedPort) = 0;
  virtual std::array<std::uint8_t, 20> ID() const = 0;
  virtual void Ping(const IpPort& addr) = 0;
  // A multi-line text of the server's statistics.
  virtual std::string Stats() const = 0;
  virtual void WriteStatus(std::string& out) const = 0;
};

}  // namespace torrent
