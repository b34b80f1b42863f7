#pragma once
// The state of one iterative search: the nodes in view, nearest to the target first, each with
// what we know of it. Held by the server under its mutex.

#include <map>
#include <set>

#include "torrent/dht/server.h"

namespace torrent::dht {

struct Server::Search {
  enum class State { New, Querying, Answered, Failed };
  struct Candidate {
    NodeInfo node;
    State state = State::New;
    std::string token;
  };
  Id target{};
  bool getPeers = false;
  bool announce = false;
  int port = 0;
  bool impliedPort = false;
  // By distance to the target.
  std::map<Id, Candidate> candidates;
  // Every address ever taken in, so that none is asked twice; capped.
  std::set<std::array<std::uint8_t, 18>> seen;
  // Addresses without a known id, asked first.
  std::vector<NodeAddr> seeds;
  int inFlight = 0;
  bool announcing = false;
  bool done = false;
  std::shared_ptr<Announce> out;
};

}  // namespace torrent::dht
