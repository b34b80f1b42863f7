#pragma once
// A connection's side of peer exchange: it sends its remote what happened in the torrent's feed
// since its last message, at most once a minute, and takes the remote's messages as candidate
// peers and as a record of whom the remote is connected to. Used with the client lock held.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "torrent/log/logger.h"
#include "torrent/peer_protocol/extended.h"
#include "torrent/peer_protocol/message.h"
#include "torrent/peer_protocol/pex.h"
#include "torrent/pex/feed.h"
#include "torrent/vars/vars.h"

namespace torrent::pex {

using ostrim::Error;

// A connection sends at most one message per sendInterval, and looks again after idleInterval
// when there was nothing to send.
inline constexpr auto sendInterval = std::chrono::seconds(60);
inline constexpr auto idleInterval = std::chrono::seconds(10);
// Messages from one remote closer together than this are refused.
inline constexpr auto minRecvInterval = std::chrono::seconds(45);
// After candidates were taken from a message, the torrent ignores PEX candidates this long.
inline constexpr auto restInterval = std::chrono::seconds(60);
// Candidates taken from one message: a remote may list any number, but one source should not
// fill the reserve.
inline constexpr std::size_t maxCandidatesPerMsg = 50;
// Addresses kept of what the remote says it is connected to; further adds are not recorded.
inline constexpr std::size_t maxRemoteLiveConns = 512;

// A peer a remote told us about.
struct candidate {
  pp::NodeAddr addr;
  pp::PexPeerFlags flags = 0;
};

// What a connection's peer exchange needs of its torrent and its writer.
struct connHooks {
  feed* torrentFeed = nullptr;
  // The remote's number for ut_pex.
  pp::ExtensionNumber xid = 0;
  // Offers candidates to the torrent; gives how many it added.
  std::function<int(const std::vector<candidate>&)> addPeers;
  // Makes the connection's writer fill again at that time.
  std::function<void(Clock::time_point)> wakeWriterAt;
  vars::Map* counters = nullptr;
  log::Logger logger;
};

class connState {
 public:
  bool IsEnabled() const { return enabled_; }
  // Enables sending and receiving; the first message goes out at the writer's next fill.
  void Init(connHooks h, Clock::time_point now = Clock::now());
  // The writer's fill step: sends a message when one is due and there is something to say. Gives
  // write's result, true when nothing was written.
  bool Share(const std::function<bool(const pp::Message&)>& write, Clock::time_point now = Clock::now());
  // One ut_pex payload from the remote.
  Error Recv(std::span<const std::uint8_t> payload, Clock::time_point now = Clock::now());
  void Close() { enabled_ = false; }

  // Feed events not yet sent to this remote.
  std::size_t numPending() const;
  std::size_t numRemoteLiveConns() const { return remoteLiveConns_.size(); }
  // Whether the remote says it is connected to addr, and the flags it gave (when it gave some).
  bool remoteLiveConn(const pp::NodeAddr& addr) const;
  std::optional<pp::PexPeerFlags> remoteLiveConnFlags(const pp::NodeAddr& addr) const;

  // An add event for this connection is in the torrent's feed.
  bool Listed = false;

 private:
  std::optional<pp::PexMsg> genmsg();
  void updateRemoteLiveConns(const pp::PexMsg& rx);

  bool enabled_ = false;
  connHooks h_;
  std::shared_ptr<const event> last_;
  Clock::time_point due_{};
  std::unordered_map<std::string, std::optional<pp::PexPeerFlags>> remoteLiveConns_;
  std::optional<Clock::time_point> lastRecv_;
};

}  // namespace torrent::pex
