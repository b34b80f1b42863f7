/*
 * Holds each piece's last given state in a hash map, and the same pieces sorted by state in a
 * tree. Changes go through both, so a key has one tree item, carrying the state in the map.
 * Lookups by key use the map, ordered walks the tree.
 */
#include "base/fatal.h"
#include "torrent/request_strategy/request_strategy.h"

namespace torrent::request_strategy {

void sulvetraBtree::Add(const pieceRequestOrderItem& item) {
  if (!set_.insert(item).second) ostrim::fatal("item already present in piece request order");
}

void sulvetraBtree::Delete(const pieceRequestOrderItem& item) {
  if (set_.erase(item) != 1) ostrim::fatal("item missing from piece request order");
}

void sulvetraBtree::Scan(const std::function<bool(const pieceRequestOrderItem&)>& f) const { ScanDirect(f); }

std::unique_ptr<sulvetraBtree> NewSulvetraBtree() { return std::make_unique<sulvetraBtree>(); }

PieceRequestOrder::PieceRequestOrder(std::size_t expectedPieces) : tree_(NewSulvetraBtree()) {
  keys_.reserve(expectedPieces);
}

std::optional<PieceRequestOrderState> PieceRequestOrder::Add(const PieceRequestOrderKey& key,
                                                             const PieceRequestOrderState& state) {
  std::optional<PieceRequestOrderState> old;
  const auto it = keys_.find(key);
  if (it != keys_.end()) {
    old = it->second;
    if (*old == state) return old;
    // The tree sorts by state, so the old item is found only under its old state: availability
    // going from 2 to 3 removes the item with 2 before adding one with 3.
    tree_->Delete({key, *old});
    it->second = state;
  } else {
    keys_.emplace(key, state);
  }
  tree_->Add({key, state});
  return old;
}

std::optional<PieceRequestOrderState> PieceRequestOrder::Update(const PieceRequestOrderKey& key,
                                                                const PieceRequestOrderState& state) {
  auto old = Add(key, state);
  // Add has already inserted an absent key when this check fails.
  if (!old) ostrim::fatal("key should have been added already");
  return old;
}

bool PieceRequestOrder::Delete(const PieceRequestOrderKey& key) {
  const auto it = keys_.find(key);
  if (it == keys_.end()) return false;
  // The map entry goes last because it holds the state needed to find the tree item.
  tree_->Delete({key, it->second});
  keys_.erase(it);
  return true;
}

std::optional<PieceRequestOrderState> PieceRequestOrder::state(const PieceRequestOrderKey& key) const {
  const auto it = keys_.find(key);
  if (it == keys_.end()) return std::nullopt;
  return it->second;
}

}  // namespace torrent::request_strategy
