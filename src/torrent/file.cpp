/*
 * Maps a file's byte range within the torrent onto pieces, and derives its priority updates,
 * progress and piece states from that. The first and last pieces may be shared with neighbouring
 * files. Priority, SetPriority, BytesCompleted and State take the client lock themselves;
 * setPriorityLocked and bytesLeft rely on the caller holding it.
 */
#include <algorithm>

#include "torrent/client.h"
#include "torrent/torrent.h"

namespace torrent {

int File::BeginPieceIndex() const {
  const std::int64_t pl = t->info->PieceLength;
  return pl == 0 ? 0 : static_cast<int>(offset / pl);
}

int File::EndPieceIndex() const {
  const std::int64_t pl = t->info->PieceLength;
  // Rounds up to an exclusive end: with pieces of 100, offset 250 and length 100 give 449 / 100 =
  // 4, so pieces 2 and 3.
  return pl == 0 ? 0 : static_cast<int>((offset + length + pl - 1) / pl);
}

PiecePriority File::Priority() const {
  SharedClientLock lock(t->cl->_mu);
  return prio;
}

void File::SetPriority(PiecePriority p) {
  std::lock_guard lock(t->cl->_mu);
  setPriorityLocked(p);
}

void File::setPriorityLocked(PiecePriority p) {
  if (p == prio) return;
  prio = p;
  t->updatePiecePriorities(BeginPieceIndex(), EndPieceIndex(), "File.SetPriority");
}

std::unique_ptr<Reader> File::NewReader() { return t->newReader(offset, length); }

std::int64_t File::BytesCompleted() const {
  SharedClientLock lock(t->cl->_mu);
  return length - bytesLeft();
}

std::int64_t File::bytesLeft() const {
  if (length == 0) return 0;
  const std::int64_t pl = t->info->PieceLength;
  const int first = BeginPieceIndex();
  const int end = EndPieceIndex();
  std::int64_t left = 0;
  for (int i = first; i < end; ++i) {
    if (t->pieceComplete(i)) continue;
    const std::int64_t dirty = t->pieces[static_cast<std::size_t>(i)]->numDirtyBytes();
    if (i == first) {
      left += pl - std::max(offset % pl, dirty);
    } else if (i == end - 1) {
      std::int64_t tail = (offset + length) % pl;
      if (tail == 0) tail = pl;
      left += std::max<std::int64_t>(0, tail - dirty);
    } else {
      left += pl - dirty;
    }
  }
  // The first-piece branch ignores where the file ends: 20 bytes at offset 250 in pieces of 100
  // count as 50 left, cut to 20 here.
  return std::min(left, length);
}

std::vector<FilePieceState> File::State() const {
  SharedClientLock lock(t->cl->_mu);
  std::vector<FilePieceState> out;
  const std::int64_t pl = t->info->PieceLength;
  if (pl == 0) return out;
  auto i = static_cast<int>(offset / pl);
  std::int64_t o = offset % pl;
  for (std::int64_t remaining = length; remaining != 0; ++i, o = 0) {
    const std::int64_t n = std::min(remaining, pl - o);
    out.push_back(FilePieceState{n, t->pieceState(i)});
    remaining -= n;
  }
  return out;
}

}  // namespace torrent
