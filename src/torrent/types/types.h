#pragma once
// Small value types shared across the engine: peer identities and piece priorities.

#include <array>
#include <cstdint>
#include <string_view>

namespace torrent::types {

// A peer's 20-byte identity on the peer wire.
struct PeerID : std::array<std::uint8_t, 20> {
  static std::string_view goTypeName() { return "types.PeerID"; }
};

// How urgently a piece is wanted; larger is more urgent.
enum class PiecePriority : std::uint8_t {
  None = 0,       // not wanted
  Normal = 1,     // wanted, no priority of its own
  High = 2,       // set by callers
  Readahead = 3,  // inside a reader's readahead window
  Next = 4,       // set by callers
  Now = 5,        // being read now
};

inline constexpr PiecePriority PiecePriorityNone = PiecePriority::None;
inline constexpr PiecePriority PiecePriorityNormal = PiecePriority::Normal;
inline constexpr PiecePriority PiecePriorityHigh = PiecePriority::High;
inline constexpr PiecePriority PiecePriorityReadahead = PiecePriority::Readahead;
inline constexpr PiecePriority PiecePriorityNext = PiecePriority::Next;
inline constexpr PiecePriority PiecePriorityNow = PiecePriority::Now;

// Stores p when it is more urgent than the current value; says whether it did.
inline bool Raise(PiecePriority& current, PiecePriority p) {
  if (p > current) {
    current = p;
    return true;
  }
  return false;
}

// The negated value, so that ascending order puts the most urgent first.
inline int BitmapPriority(PiecePriority p) { return -static_cast<int>(p); }

}  // namespace torrent::types
