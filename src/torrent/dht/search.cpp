// Iterative searches: ask the nearest known nodes in parallel, take in the nearer nodes they
// name, and stop once the K nearest have all answered or failed; then, for an announce, give our
// port to the K nearest that answered, with the tokens they gave.

#include <algorithm>

#include "torrent/dht/id.h"
#include "torrent/dht/search.h"

namespace torrent::dht {
namespace {
// Nodes taken from one answer: honest nodes give K; more would let one node crowd the search.
constexpr std::size_t maxNodesPerAnswerFactor = 2;
// Addresses a search remembers, as a multiple of the nodes it keeps in view.
constexpr std::size_t seenFactor = 4;
}  // namespace

// Call with mu_ held. setup runs before the first step, so the announce settings and output are in
// place before a query goes out. With nobody to ask, that first step can already finish the
// search, which is why it is put in searches_ beforehand.
std::shared_ptr<Server::Search> Server::startSearch(const Id& target, bool getPeers, std::vector<NodeAddr> seeds,
                                                    const std::function<void(Search&)>& setup) {
  auto s = std::make_shared<Search>();
  s->target = target;
  s->getPeers = getPeers;
  for (const auto& n : table_.Closest(target, cfg_.SearchMaxNodes)) addCandidate(*s, n);
  for (const auto& a : seeds) {
    // Seeds are bare addresses without ids, so they cannot be ranked by distance and wait in a
    // list of their own.
    if (s->seen.insert(a.Key()).second) s->seeds.push_back(a);
  }
  if (setup) setup(*s);
  searches_.push_back(s);
  step(s);
  return s;
}

void Server::addCandidate(Search& s, const NodeInfo& n) {
  if (n.ID == id_ || n.Addr.port == 0 || blocked(n.Addr.ip)) return;
  // Equal flags mean the node's family is not the one our socket uses.
  if (net::To4(n.Addr.ip).has_value() == cfg_.Conn->IsV6()) return;
  if (s.seen.size() >= cfg_.SearchMaxNodes * seenFactor) return;
  // Marked as seen before the check for room, so an address turned away as too distant is not
  // weighed again each time another node names it.
  if (!s.seen.insert(n.Addr.Key()).second) return;
  const Id d = Distance(n.ID, s.target);
  if (s.candidates.size() >= cfg_.SearchMaxNodes) {
    const auto last = std::prev(s.candidates.end());
    // When full, a newcomer must be nearer than the farthest candidate, and a candidate whose
    // reply is still awaited keeps its place.
    if (!(d < last->first) || last->second.state == Search::State::Querying) return;
    s.candidates.erase(last);
  }
  s.candidates.emplace(d, Search::Candidate{n, Search::State::New, {}});
}

// Drives the search and runs again after each reply. It first queries seeds and near candidates,
// then, once nothing is in flight, either finishes or sends the announces, and finishes when those
// are done too.
void Server::step(const std::shared_ptr<Search>& s) {
  if (s->done) return;
  const auto send = [&](const NodeAddr& to, const std::function<void(const Msg*)>& done) {
    MsgArgs a;
    std::string method = "find_node";
    if (s->getPeers) {
      method = "get_peers";
      a.InfoHash = s->target;
    } else {
      a.Target = s->target;
    }
    if (!query(to, method, a, done)) return false;
    // Counted only when the query went out, since only its callback takes the count down again.
    ++s->inFlight;
    return true;
  };
  if (!s->announcing) {
    while (!s->seeds.empty() && s->inFlight < cfg_.SearchParallelism) {
      const NodeAddr to = s->seeds.back();
      s->seeds.pop_back();
      send(to, [this, s, to](const Msg* m) { searchReply(s, to, m); });
    }
    int considered = 0;
    for (auto& [d, c] : s->candidates) {
      // Failed nodes do not use up the window: with a bucket size of 8 and the two nearest failed,
      // the search looks as far as the tenth.
      if (c.state == Search::State::Failed) continue;
      if (++considered > cfg_.BucketSize || s->inFlight >= cfg_.SearchParallelism) break;
      if (c.state != Search::State::New) continue;
      const NodeAddr to = c.node.Addr;
      c.state = send(to, [this, s, to](const Msg* m) { searchReply(s, to, m); }) ? Search::State::Querying
                                                                                 : Search::State::Failed;
    }
    if (s->inFlight > 0) return;
    if (!s->announce) return finishSearch(s);
    // Set once and never cleared, so the steps run by announce replies skip the lookup and do not
    // announce again.
    s->announcing = true;
    int n = 0;
    for (auto& [d, c] : s->candidates) {
      // Only a node that answered with a token can be announced to, as the token has to be handed
      // back to it.
      if (c.state != Search::State::Answered || c.token.empty()) continue;
      if (n++ >= cfg_.BucketSize) break;
      MsgArgs a;
      a.InfoHash = s->target;
      a.Token = c.token;
      a.Port = s->port;
      a.ImpliedPort = s->impliedPort;
      if (query(c.node.Addr, "announce_peer", a, [this, s](const Msg*) {
            --s->inFlight;
            step(s);
          })) {
        ++s->inFlight;
      }
    }
  }
  // Also covers the case where no announce could be sent, which would otherwise leave no callback
  // to end the search.
  if (s->inFlight == 0) finishSearch(s);
}

void Server::searchReply(const std::shared_ptr<Search>& s, const NodeAddr& addr, const Msg* reply) {
  // Before the test for done, so the count matches the outstanding queries on every path.
  --s->inFlight;
  if (s->done) return;
  auto it = std::find_if(s->candidates.begin(), s->candidates.end(),
                         [&](const auto& e) { return e.second.node.Addr == addr; });
  // Either no reply came (null) or it carries no return values, as with an error message. A failed
  // seed has no candidate to mark.
  if (!reply || !reply->R) {
    if (it != s->candidates.end()) it->second.state = Search::State::Failed;
    return step(s);
  }
  const Return& r = *reply->R;
  if (it == s->candidates.end() || it->second.node.ID != r.ID) {
    // A seed, now known by its id (or a node that changed its id: trust the answer).
    if (it != s->candidates.end()) s->candidates.erase(it);
    // Without this addCandidate would refuse the address as already seen.
    s->seen.erase(addr.Key());
    addCandidate(*s, NodeInfo{r.ID, addr});
    it = s->candidates.find(Distance(r.ID, s->target));
  }
  // Still absent if addCandidate turned the node away; the nodes and peers in its answer are used
  // all the same.
  if (it != s->candidates.end()) {
    it->second.state = Search::State::Answered;
    if (r.Token) it->second.token = *r.Token;
  }
  std::vector<NodeInfo> nodes = cfg_.Conn->IsV6() ? r.Nodes6 : r.Nodes;
  const std::size_t keep = static_cast<std::size_t>(cfg_.BucketSize) * maxNodesPerAnswerFactor;
  if (nodes.size() > keep) {
    // Keeps the nearest ones, 16 for a bucket size of 8, and not simply the first listed.
    std::partial_sort(nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(keep), nodes.end(),
                      [&](const NodeInfo& a, const NodeInfo& b) {
                        return Distance(a.ID, s->target) < Distance(b.ID, s->target);
                      });
    nodes.resize(keep);
  }
  for (const auto& n : nodes) addCandidate(*s, n);
  if (s->out && !r.Values.empty()) {
    std::vector<NodeAddr> batch;
    for (const auto& v : r.Values) {
      if (v.port != 0 && !blocked(v.ip)) batch.push_back(v);
    }
    s->out->push(std::move(batch));
  }
  step(s);
}

// Reached from the last reply or from the announce's stop_, whichever is first; done makes the
// second call harmless. Callbacks still pending hold their own reference to the search, so
// removing it from searches_ does not free it under them.
void Server::finishSearch(const std::shared_ptr<Search>& s) {
  if (s->done) return;
  s->done = true;
  if (s->out) s->out->end();
  std::erase(searches_, s);
}

// A negative port means look up only, without announcing.
Result<std::shared_ptr<Announce>> Server::GetPeers(const Id& ih) { return AnnounceTraversal(ih, -1, false); }

Result<std::shared_ptr<Announce>> Server::AnnounceTraversal(const Id& ih, int port, bool impliedPort) {
  bool empty;
  {
    std::lock_guard lock(mu_);
    empty = table_.Len() == 0;
  }
  std::vector<NodeAddr> seeds = empty ? startingNodes() : std::vector<NodeAddr>{};
  std::lock_guard lock(mu_);
  // mu_ was released while startingNodes ran, so the server may have closed or the table filled
  // since; both are looked at afresh.
  if (closed_) return std::unexpected(ostrim::NewError("dht server closed"));
  if (table_.Len() == 0 && seeds.empty()) return std::unexpected(ostrim::NewError("no initial nodes"));
  auto out = std::make_shared<Announce>();
  out->max_ = cfg_.MaxQueuedPeerBatches;
  const auto s = startSearch(ih, true, std::move(seeds), [&](Search& s) {
    s.announce = port >= 0;
    s.port = port;
    s.impliedPort = impliedPort;
    s.out = out;
  });
  // Weak: the search holds the announce, which must not hold it back.
  out->stop_ = [w = weak_from_this(), ws = std::weak_ptr<Search>(s)] {
    // Taken before the lock and so released after it, which keeps the server and its mutex alive
    // until the unlock.
    const auto self = w.lock();
    const auto s = ws.lock();
    if (!self || !s) return;
    std::lock_guard lock(self->mu_);
    self->finishSearch(s);
  };
  return out;
}

}  // namespace torrent::dht
