#pragma once
// Block requests as the engine keeps them: a byte range inside a piece, and the piece it is in.

#include "torrent/peer_protocol/message.h"

namespace torrent::types {

using peer_protocol::Integer;

struct ChunkSpec {
  Integer Begin = 0;
  Integer Length = 0;

  friend bool operator==(const ChunkSpec&, const ChunkSpec&) = default;
  friend auto operator<=>(const ChunkSpec&, const ChunkSpec&) = default;
};

struct Request : ChunkSpec {
  Integer Index = 0;

  Request() = default;
  Request(Integer index, ChunkSpec cs) : ChunkSpec(cs), Index(index) {}

  // A message of type t naming this block; every other field zero.
  peer_protocol::Message ToMsg(peer_protocol::MessageType t) const {
    peer_protocol::Message m;
    m.Type = t;
    m.Index = Index;
    m.Begin = Begin;
    m.Length = Length;
    return m;
  }

  friend bool operator==(const Request& a, const Request& b) {
    return a.Index == b.Index && static_cast<const ChunkSpec&>(a) == b;
  }
};

}  // namespace torrent::types
