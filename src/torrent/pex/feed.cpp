/*
 * Keeps a torrent's log of gained and lost connections and builds peer exchange messages from it.
 * Events form a linked list that connections walk with their own cursors, while msg0_ holds the
 * net effect of the events for a connection that has no cursor yet. msgFactory does the folding in
 * both cases and cancels opposite events for the same address. Drops may wait in hold_ while there
 * are few connections, and mu_ guards all of this state.
 */
#include "torrent/pex/feed.h"

#include <algorithm>
#include <mutex>

#include "base/fatal.h"
#include "torrent/peer_protocol/extended.h"

namespace torrent::pex {

std::string addrKey(const pp::NodeAddr& a) {
  std::string k(a.IP.begin(), a.IP.end());
  k.push_back(static_cast<char>(a.Port >> 8));
  k.push_back(static_cast<char>(a.Port));
  return k;
}

namespace {

// Removes the first entry equal to a from addrs, and the flag at its place when there are flags.
template <class Addrs>
void removeFirst(Addrs& addrs, const pp::NodeAddr& a, std::vector<pp::PexPeerFlags>* flags) {
  const auto it = std::find(addrs.begin(), addrs.end(), a);
  if (it == addrs.end()) return;
  const auto at = static_cast<std::size_t>(it - addrs.begin());
  addrs.erase(it);
  // Flags match addresses by position, so the flag has to go with its address or later peers would
  // take the wrong ones.
  if (flags && at < flags->size()) flags->erase(flags->begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

// Frees the chain in a loop, since letting each event destroy the next would nest one call per
// event. The loop stops at an event someone else still holds, which keeps the remainder alive.
event::~event() {
  std::shared_ptr<const event> n = std::move(next);
  // Only this event held n: take its successor before n goes, so n's destructor finds none.
  while (n && n.use_count() == 1) n = std::move(const_cast<event&>(*n).next);
}

void msgFactory::add(const event& e) {
  const std::string k = addrKey(e.addr);
  if (added_.contains(k)) return;
  const bool v4 = e.addr.IP.size() == 4;
  if (!v4 && e.addr.IP.size() != 16) ostrim::fatal("pex event without an IP address");
  // The drop has not been sent yet, so drop and add cancel out and the message mentions neither.
  if (dropped_.erase(k) > 0) {
    if (v4) {
      removeFirst(msg_.Dropped, e.addr, nullptr);
    } else {
      removeFirst(msg_.Dropped6, e.addr, nullptr);
    }
    return;
  }
  if (v4) {
    msg_.Added.push_back(e.addr);
    msg_.AddedFlags.push_back(e.f);
  } else {
    msg_.Added6.push_back(e.addr);
    msg_.Added6Flags.push_back(e.f);
  }
  added_.insert(k);
}

void msgFactory::drop(const event& e) {
  const std::string k = addrKey(e.addr);
  if (dropped_.contains(k)) return;
  const bool v4 = e.addr.IP.size() == 4;
  if (!v4 && e.addr.IP.size() != 16) ostrim::fatal("pex event without an IP address");
  // The reverse case: an add still in this message is taken back, together with its flag, instead
  // of being followed by a drop.
  if (added_.erase(k) > 0) {
    if (v4) {
      removeFirst(msg_.Added, e.addr, &msg_.AddedFlags);
    } else {
      removeFirst(msg_.Added6, e.addr, &msg_.Added6Flags);
    }
    return;
  }
  if (v4) {
    msg_.Dropped.push_back(e.addr);
  } else {
    msg_.Dropped6.push_back(e.addr);
  }
  dropped_.insert(k);
}

void msgFactory::append(const event& e) {
  switch (e.t) {
    case eventType::add: return add(e);
    case eventType::drop: return drop(e);
  }
  ostrim::fatal("unhandled pex event type");
}

void feed::appendLocked(std::shared_ptr<event> e) {
  msg0_.append(*e);
  // Only the newest event is kept in tail_; older ones stay alive through cursors at or before
  // them.
  if (tail_) tail_->next = e;
  tail_ = std::move(e);
}

void feed::Add(const pp::NodeAddr& addr, pp::PexPeerFlags f) {
  std::unique_lock lock(mu_);
  if (++nc_ >= heldDropsThreshold) {
    // Held drops go in ahead of the new add, so if one of them names the same address, that
    // address still ends up as added.
    for (auto& d : hold_) appendLocked(std::move(d));
    hold_.clear();
  }
  appendLocked(std::make_shared<event>(eventType::add, addr, f));
}

void feed::Drop(const pp::NodeAddr& addr, pp::PexPeerFlags f) {
  std::unique_lock lock(mu_);
  auto e = std::make_shared<event>(eventType::drop, addr, f);
  // The count falls for every drop, held or not. A held drop is in neither msg0_ nor the list, so
  // Genmsg and numPending don't see it until Add releases it; once hold_ is full, further drops
  // are appended at once.
  if (--nc_ < heldDropsThreshold && hold_.size() < static_cast<std::size_t>(heldDropsThreshold)) {
    hold_.push_back(std::move(e));
  } else {
    appendLocked(std::move(e));
  }
}

std::pair<pp::PexMsg, std::shared_ptr<const event>> feed::Genmsg(const std::shared_ptr<const event>& start) const {
  std::shared_lock lock(mu_);
  // Returning the tail as the cursor makes the next call start with the first event that msg0_ did
  // not yet include.
  if (!start) return {msg0_.PexMsg(), tail_};
  msgFactory f;
  std::shared_ptr<const event> last = start;
  for (auto e = start->next; e; e = e->next) {
    // last names the final event folded in, so when the size limit ends the loop the next call
    // resumes right after it.
    if (f.DeltaLen() >= maxMsgDelta) break;
    f.append(*e);
    last = e;
  }
  return {f.PexMsg(), last};
}

// Without a cursor this counts the addresses in msg0_; with one it counts raw events, including
// pairs that Genmsg would cancel out.
std::size_t feed::numPending(const std::shared_ptr<const event>& start) const {
  std::shared_lock lock(mu_);
  if (!start) return msg0_.PexMsg().Len();
  std::size_t n = 0;
  for (auto e = start->next; e; e = e->next) ++n;
  return n;
}

// Later events start a new chain that is not linked to the old one, so a connection needs a fresh,
// empty cursor to see them.
void feed::Reset() {
  std::unique_lock lock(mu_);
  tail_.reset();
  hold_.clear();
  nc_ = 0;
  rest_ = {};
  msg0_ = msgFactory();
}

Clock::time_point feed::rest() const {
  std::shared_lock lock(mu_);
  return rest_;
}

void feed::setRest(Clock::time_point t) {
  std::unique_lock lock(mu_);
  rest_ = t;
}

}  // namespace torrent::pex
