#pragma once
// Candidate peers: where an address came from, and a torrent's ranked reserve of them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "torrent/client_config.h"
#include "torrent/peer_addr.h"
#include "torrent/types/types.h"

namespace torrent {

class Torrent;
using PeerSource = std::string;
using PeerRemoteAddrPtr = std::shared_ptr<const PeerRemoteAddr>;

// Candidates.
struct PeerInfo {
  types::PeerID Id{};
  PeerRemoteAddrPtr Addr;
  PeerSource Source;
  bool SupportsEncryption = false;
  std::uint8_t PexPeerFlags = 0;
  bool Trusted = false;

  bool equal(const PeerInfo& o) const;
  // A peer learned by peer exchange: an ordinary, untrusted candidate. None for an IP of neither
  // 4 nor 16 bytes.
  static std::optional<PeerInfo> FromPex(std::span<const std::uint8_t> ip, std::uint16_t port, std::uint8_t flags);
  std::string addrString() const { return Addr ? Addr->String() : std::string(); }
};

struct prioritizedPeersItem {
  std::uint32_t prio = 0;
  std::int64_t addrHash = 0;
  PeerInfo p;
  bool operator<(const prioritizedPeersItem& o) const;
};

class prioritizedPeers {
 public:
  std::function<std::uint32_t(const PeerInfo&)> getPrio;
  // Gives the replaced candidate, if any.
  std::optional<PeerInfo> AddReturningReplacedPeer(const PeerInfo& p);
  bool Add(const PeerInfo& p) { return AddReturningReplacedPeer(p).has_value(); }
  std::optional<prioritizedPeersItem> DeleteMin();
  PeerInfo PopMax();
  void Each(const std::function<void(const PeerInfo&)>& f) const;
  int Len() const { return static_cast<int>(om_.size()); }

 private:
  std::set<prioritizedPeersItem> om_;
};

struct outgoingConnOpts {
  PeerInfo peerInfo;
  std::shared_ptr<Torrent> t;
  bool requireRendezvous = false;
  bool skipHolepunchRendezvous = false;
  bool receivedHolepunchConnect = false;
  HeaderObfuscationPolicy policy;
};

// Which directions count as bad when ranking connections.
struct worseConnLensOpts {
  bool incomingIsBad = false;
  bool outgoingIsBad = false;
};

}  // namespace torrent
