#pragma once
// Piece-completion stores: where back ends remember which pieces were verified.

#include <memory>
#include <string>
#include <string_view>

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

// Keeps completion across restarts in one small file per torrent under dir, named by
// CompletionFileName. A piece is recorded complete only when the engine marks it so, which it
// does after the piece's data was written and verified; a process killed at any moment therefore
// never leaves a piece recorded complete that was not. A torn or damaged file reads as unknown
// (the pieces are checked again), never as complete. Nothing is synced to disk on the way: the
// records survive a killed process, but after a power loss they may outlive data the system had
// not yet written out.
std::shared_ptr<PieceCompletion> NewFilePieceCompletion(std::string dir);

// The name of a torrent's completion file in its data directory.
std::string CompletionFileName(const infohash::T& ih);
// Whether name has the form of a completion file name (or of the temporary one a rewrite goes
// through): a torrent of that name would write over another torrent's records.
bool IsCompletionFileName(std::string_view name);

}  // namespace torrent::storage
