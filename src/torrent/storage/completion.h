#pragma once
// Piece-completion stores: where back ends remember which pieces were verified.

#include <memory>

#include "torrent/storage/storage.h"

namespace torrent::storage {

struct PieceKey {
  infohash::T InfoHash;
  int Index = 0;
  friend bool operator==(const PieceKey&, const PieceKey&) = default;
};

class PieceCompletion {
 public:
  virtual ~PieceCompletion() = default;
  // The stored state; Ok false when nothing is known about the piece.
  virtual Completion Get(const PieceKey& key) = 0;
  virtual Error Set(const PieceKey& key, bool complete) = 0;
  virtual Error Close() = 0;
};

// Keeps completion in memory for the life of the process; unknown until set.
std::shared_ptr<PieceCompletion> NewMapPieceCompletion();

}  // namespace torrent::storage
