#pragma once
// What an application sees of a torrent's pieces and totals.

#include <string>
#include <vector>

#include "torrent/conn_stats.h"
#include "torrent/storage/storage.h"
#include "torrent/types/types.h"

namespace torrent {

using types::PiecePriority;

// The public state of one piece.
struct PieceState {
  PiecePriority Priority = PiecePriority::None;
  storage::Completion Completion;
  bool Checking = false;  // queued for hashing or being hashed
  bool Hashing = false;
  bool QueuedForHash = false;
  bool Marking = false;  // its completion is being written to storage
  bool Partial = false;  // some chunks received, not all

  friend bool operator==(const PieceState& a, const PieceState& b) {
    return a.Priority == b.Priority && a.Completion.Complete == b.Completion.Complete &&
           a.Completion.Ok == b.Completion.Ok && a.Completion.Err == b.Completion.Err && a.Checking == b.Checking &&
           a.Hashing == b.Hashing && a.QueuedForHash == b.QueuedForHash && a.Marking == b.Marking &&
           a.Partial == b.Partial;
  }
};

struct PieceStateChange {
  int Index = 0;
  PieceState State;
};

// Consecutive pieces in one state.
struct PieceStateRun {
  PieceState State;
  int Length = 0;

  // "12C", "3.?": the count, the priority letter, H Q M P C, and "?" when completion is unknown.
  std::string String() const;
};
using PieceStateRuns = std::vector<PieceStateRun>;
// The runs' texts joined with one space.
std::string String(const PieceStateRuns& runs);

// The priority's letter in run texts; empty for none.
std::string_view priorityLetter(PiecePriority p);

struct TorrentStats {
  ConnStats ConnStats_;
  int TotalPeers = 0;
  int PendingPeers = 0;
  int ActivePeers = 0;
  int ConnectedSeeders = 0;
  int HalfOpenPeers = 0;
  int PiecesComplete = 0;
};

}  // namespace torrent
