/*
 * Runs one connection's peer exchange in both directions. For sending, last_ is a cursor into the
 * torrent's shared feed: Share asks genmsg for the events after it and uses due_ to space out the
 * messages. For receiving, Recv decodes a payload, limits how often the remote may send, records
 * the remote's own connections and offers the added peers to the torrent. Init must come before
 * Share or Recv, since it supplies the hooks they call.
 */
#include "torrent/pex/conn.h"

#include "base/format.h"
#include "torrent/bencode/bencode.h"

namespace torrent::pex {

void connState::Init(connHooks h, Clock::time_point now) {
  h_ = std::move(h);
  h_.logger = h_.logger.WithDefaultLevel(log::Level::Debug);
  // With no cursor, the first Genmsg gives the feed's accumulated state instead of single events.
  last_.reset();
  due_ = now;
  enabled_ = true;
}

std::optional<pp::PexMsg> connState::genmsg() {
  auto [m, last] = h_.torrentFeed->Genmsg(last_);
  // The cursor stays put when there is nothing to say, so events that cancelled each other are
  // folded again together with later ones.
  if (m.Len() == 0) return std::nullopt;
  last_ = std::move(last);
  return std::move(m);
}

bool connState::Share(const std::function<bool(const pp::Message&)>& write, Clock::time_point now) {
  if (!enabled_) return true;
  if (now < due_) {
    // The writer can also fill for other reasons before the message is due, so the wake-up is
    // requested again.
    h_.wakeWriterAt(due_);
    return true;
  }
  if (const auto m = genmsg()) {
    h_.logger.Levelf(log::Level::Debug, "sending PEX message: %v", *m);
    // The cursor and the due time have both moved on before write runs; a false result does not
    // bring the events back.
    due_ = now + sendInterval;
    h_.wakeWriterAt(due_);
    return write(m->Message(h_.xid));
  }
  due_ = now + idleInterval;
  h_.wakeWriterAt(due_);
  return true;
}

void connState::updateRemoteLiveConns(const pp::PexMsg& rx) {
  // Drops go first, so an address that is both dropped and added in one message ends up recorded.
  for (const auto& a : rx.Dropped) remoteLiveConns_.erase(addrKey(a));
  for (const auto& a : rx.Dropped6) remoteLiveConns_.erase(addrKey(a));
  const auto set = [&](const pp::NodeAddr& a, std::optional<pp::PexPeerFlags> f) {
    const std::string k = addrKey(a);
    // A known address gets its new flags even when the table is full; the limit only stops new
    // entries.
    if (const auto it = remoteLiveConns_.find(k); it != remoteLiveConns_.end()) {
      it->second = f;
    } else if (remoteLiveConns_.size() < maxRemoteLiveConns) {
      remoteLiveConns_.emplace(k, f);
    }
  };
  for (std::size_t i = 0; i < rx.Added.size(); ++i) set(rx.Added[i], rx.AddedFlagsAt(i));
  for (std::size_t i = 0; i < rx.Added6.size(); ++i) set(rx.Added6[i], rx.Added6FlagsAt(i));
}

Error connState::Recv(std::span<const std::uint8_t> payload, Clock::time_point now) {
  pp::PexMsg rx;
  if (Error err = bencode::Unmarshal(payload, &rx)) return ostrim::Errorf("unmarshalling pex message: %w", err);
  h_.logger.Levelf(log::Level::Debug, "received pex message: %v", rx);
  if (h_.counters) {
    h_.counters->Add("pex added peers received", static_cast<std::int64_t>(rx.Added.size()));
    h_.counters->Add("pex added6 peers received", static_cast<std::int64_t>(rx.Added6.size()));
  }
  // A refused message has already been logged and counted, but it does not move lastRecv_. After
  // one accepted at 0 s, a message at 30 s is refused and one at 46 s is accepted.
  if (lastRecv_ && now - *lastRecv_ < minRecvInterval) {
    return ostrim::Errorf("last received only %v ago",
                          ostrim::Sprintf("%ds", std::chrono::duration_cast<std::chrono::seconds>(now - *lastRecv_).count()));
  }
  lastRecv_ = now;
  updateRemoteLiveConns(rx);
  std::vector<candidate> peers;
  const auto take = [&](const auto& addrs, const auto& flagAt) {
    // The limit covers both lists together, IPv6 first: 40 IPv6 and 30 IPv4 peers give 40 + 10
    // candidates.
    for (std::size_t i = 0; i < addrs.size() && peers.size() < maxCandidatesPerMsg; ++i) {
      peers.push_back({addrs[i], flagAt(i).value_or(0)});
    }
  };
  take(rx.Added6, [&](std::size_t i) { return rx.Added6FlagsAt(i); });
  take(rx.Added, [&](std::size_t i) { return rx.AddedFlagsAt(i); });
  // The rest time lives in the feed, so candidates from one connection quiet them all. The record
  // of the remote's connections was updated above regardless.
  if (now < h_.torrentFeed->rest()) {
    h_.logger.Levelf(log::Level::Debug, "in cooldown period, incoming PEX discarded");
    return nullptr;
  }
  const int added = h_.addPeers ? h_.addPeers(peers) : 0;
  h_.logger.Levelf(log::Level::Debug, "got %v peers over pex, added %v", peers.size(), added);
  if (!peers.empty()) h_.torrentFeed->setRest(now + restInterval);
  return nullptr;
}

std::size_t connState::numPending() const { return h_.torrentFeed ? h_.torrentFeed->numPending(last_) : 0; }

bool connState::remoteLiveConn(const pp::NodeAddr& addr) const {
  return remoteLiveConns_.contains(addrKey(addr));
}

// Empty both for an unknown address and for one listed without flags; remoteLiveConn tells the two
// apart.
std::optional<pp::PexPeerFlags> connState::remoteLiveConnFlags(const pp::NodeAddr& addr) const {
  const auto it = remoteLiveConns_.find(addrKey(addr));
  return it == remoteLiveConns_.end() ? std::nullopt : it->second;
}

}  // namespace torrent::pex
