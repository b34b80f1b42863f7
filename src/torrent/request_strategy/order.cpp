/*
 * Ranks candidate pieces and walks them in that rank, handing out those that may be requested now.
 * The comparison sorts the tree that the walk scans, so the budgets go to the best-ranked pieces
 * first. Both budgets are counted afresh in each call.
 */
#include <algorithm>

#include "base/fatal.h"
#include "torrent/request_strategy/request_strategy.h"

namespace torrent::request_strategy {

// State is compared before identity, so a change of state can move a piece; 0 needs equal state,
// index and info hash.
int pieceOrderCompare(const pieceRequestOrderItem& a, const pieceRequestOrderItem& b) {
  const auto& as = a.state;
  const auto& bs = b.state;
  if (as.Priority != bs.Priority) return as.Priority > bs.Priority ? -1 : 1;
  if (as.Partial != bs.Partial) return as.Partial ? -1 : 1;
  if (as.Availability != bs.Availability) return as.Availability < bs.Availability ? -1 : 1;
  if (a.key.Index != b.key.Index) return a.key.Index < b.key.Index ? -1 : 1;
  const auto c = std::lexicographical_compare_three_way(a.key.InfoHash.begin(), a.key.InfoHash.end(),
                                                        b.key.InfoHash.begin(), b.key.InfoHash.end());
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool pieceRequestOrderItem::Less(const pieceRequestOrderItem& other) const { return pieceOrderLess(*this, other); }

void GetRequestablePieces(const Input& input, const PieceRequestOrder& order, const RequestPieceFunc& f) {
  const auto [capacity, capped] = input.Capacity();
  std::int64_t storageLeft = capacity;
  std::int64_t allTorrentsUnverifiedBytes = 0;
  const std::int64_t maxUnverified = input.MaxUnverifiedBytes();
  order.tree().ScanDirect([&](const pieceRequestOrderItem& item) {
    const auto& t = input.Torrent(item.key.InfoHash);
    const auto& p = t.Piece(static_cast<int>(item.key.Index));
    const std::int64_t pieceLength = t.PieceLength();
    // Every scanned piece spends storage, wanted or not: its bytes occupy the store either way.
    if (capped) {
      // A piece that does not fit ends the walk rather than being skipped: with capacity 10 and
      // pieces of 4, two leave 2 and the third stops it.
      if (storageLeft < pieceLength) return false;
      storageLeft -= pieceLength;
    }
    if (!p.Request() || p.NumPendingChunks() == 0) return true;
    // Only pieces handed to f count towards this limit, which may be reached exactly.
    if (maxUnverified != 0 && allTorrentsUnverifiedBytes + pieceLength > maxUnverified) return false;
    allTorrentsUnverifiedBytes += pieceLength;
    f(item.key.InfoHash, static_cast<int>(item.key.Index), item.state);
    return true;
  });
}

}  // namespace torrent::request_strategy
