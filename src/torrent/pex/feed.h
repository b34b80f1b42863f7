#pragma once
// A torrent's peer-exchange feed: every connection established or ended, in order, in one list
// that only grows at its tail and that each connection reads from its own position. Events no
// connection will read again are freed as the positions move past them.

#include <chrono>
#include <cstddef>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "torrent/peer_protocol/pex.h"

namespace torrent::pex {

namespace pp = peer_protocol;
using Clock = std::chrono::steady_clock;

// Drops are held back while fewer connections than this are live and fewer drops are held.
inline constexpr int heldDropsThreshold = 25;
// Adds, and drops, in one message after the first.
inline constexpr std::size_t maxMsgDelta = 50;

// An address as a key of the sets and maps of peer exchange: its bytes as held, then the port.
std::string addrKey(const pp::NodeAddr& a);

enum class eventType { add, drop };

struct event {
  eventType t = eventType::add;
  pp::NodeAddr addr;  // an IPv4 address in its 4-byte form
  pp::PexPeerFlags f = 0;
  std::shared_ptr<const event> next;

  event() = default;
  event(eventType t, pp::NodeAddr addr, pp::PexPeerFlags f) : t(t), addr(std::move(addr)), f(f) {}
  event(const event&) = delete;
  event& operator=(const event&) = delete;
  // Unlinks the chain behind it one event at a time: a long feed never recurses.
  ~event();
};

// A message under construction in which an add and a drop of one address cancel out.
class msgFactory {
 public:
  void add(const event& e);
  void drop(const event& e);
  void append(const event& e);
  // The larger of the numbers of addresses listed as added and as dropped.
  std::size_t DeltaLen() const { return std::max(added_.size(), dropped_.size()); }
  const pp::PexMsg& PexMsg() const { return msg_; }

 private:
  pp::PexMsg msg_;
  std::unordered_set<std::string> added_;
  std::unordered_set<std::string> dropped_;
};

// One per torrent. Every operation takes the feed's own lock, inside the client lock or without it.
class feed {
 public:
  // A connection to addr became established / ended.
  void Add(const pp::NodeAddr& addr, pp::PexPeerFlags f);
  void Drop(const pp::NodeAddr& addr, pp::PexPeerFlags f);
  // What happened after start (every live connection when start is none), and the last event it
  // covers: start itself when there was nothing new.
  std::pair<pp::PexMsg, std::shared_ptr<const event>> Genmsg(const std::shared_ptr<const event>& start) const;
  // Events after start not yet sent; the size of the first message when start is none.
  std::size_t numPending(const std::shared_ptr<const event>& start) const;
  void Reset();
  // Until then, candidates received by peer exchange are ignored.
  Clock::time_point rest() const;
  void setRest(Clock::time_point t);

 private:
  void appendLocked(std::shared_ptr<event> e);

  mutable std::shared_mutex mu_;
  std::shared_ptr<event> tail_;
  std::vector<std::shared_ptr<event>> hold_;
  Clock::time_point rest_{};
  int nc_ = 0;
  msgFactory msg0_;
};

}  // namespace torrent::pex
