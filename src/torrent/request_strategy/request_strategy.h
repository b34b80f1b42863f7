#pragma once
// Which pieces may be requested now: one ordered set of candidate pieces per storage budget (the
// piece request order), kept current piece by piece, and the walk over it that spends the storage
// and unverified-bytes budgets. It sees torrents, pieces and storage only through Input, Torrent
// and Piece, and runs under the client lock like everything that changes it.

#include <absl/container/btree_set.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "torrent/types/infohash/infohash.h"
#include "torrent/types/types.h"

namespace torrent::request_strategy {

using RequestIndex = std::uint32_t;
using types::PiecePriority;

struct PieceRequestOrderKey {
  std::int64_t Index = 0;
  infohash::T InfoHash{};
  friend bool operator==(const PieceRequestOrderKey&, const PieceRequestOrderKey&) = default;
};

struct PieceRequestOrderKeyHash {
  std::size_t operator()(const PieceRequestOrderKey& k) const noexcept {
    std::size_t h = 0;
    for (int i = 0; i < 8; ++i) h = h << 8 | k.InfoHash[static_cast<std::size_t>(i)];
    return h ^ (static_cast<std::size_t>(k.Index) * 0x9e3779b97f4a7c15ull);
  }
};

struct PieceRequestOrderState {
  std::int64_t Availability = 0;
  PiecePriority Priority = PiecePriority::None;
  bool Partial = false;
  friend bool operator==(const PieceRequestOrderState&, const PieceRequestOrderState&) = default;
};

struct pieceRequestOrderItem {
  PieceRequestOrderKey key;
  PieceRequestOrderState state;
  // pieceOrderLess reduced to a bool.
  bool Less(const pieceRequestOrderItem& other) const;
};

// -1 when a sorts first in the piece order, +1 when b does, 0 for the same piece.
int pieceOrderCompare(const pieceRequestOrderItem& a, const pieceRequestOrderItem& b);
inline bool pieceOrderLess(const pieceRequestOrderItem& a, const pieceRequestOrderItem& b) {
  return pieceOrderCompare(a, b) < 0;
}

// An ordered set of items. Adding a present item or deleting an absent one is a programming error.
class Btree {
 public:
  virtual ~Btree() = default;
  virtual void Add(const pieceRequestOrderItem& item) = 0;
  virtual void Delete(const pieceRequestOrderItem& item) = 0;
  // Ascending, until f gives false.
  virtual void Scan(const std::function<bool(const pieceRequestOrderItem&)>& f) const = 0;
};

class sulvetraBtree final : public Btree {
 public:
  void Add(const pieceRequestOrderItem& item) override;
  void Delete(const pieceRequestOrderItem& item) override;
  void Scan(const std::function<bool(const pieceRequestOrderItem&)>& f) const override;
  // The walk's hot path: no type-erased call per item.
  template <class F>
  void ScanDirect(F&& f) const {
    for (const auto& item : set_) {
      if (!f(item)) return;
    }
  }

 private:
  struct less {
    bool operator()(const pieceRequestOrderItem& a, const pieceRequestOrderItem& b) const {
      return pieceOrderLess(a, b);
    }
  };
  absl::btree_set<pieceRequestOrderItem, less> set_;
};

std::unique_ptr<sulvetraBtree> NewSulvetraBtree();

class PieceRequestOrder {
 public:
  explicit PieceRequestOrder(std::size_t expectedPieces = 0);

  // The key's previous state; none when it was not a member.
  std::optional<PieceRequestOrderState> Add(const PieceRequestOrderKey& key, const PieceRequestOrderState& state);
  // Add, for a key that must already be a member.
  std::optional<PieceRequestOrderState> Update(const PieceRequestOrderKey& key, const PieceRequestOrderState& state);
  bool Delete(const PieceRequestOrderKey& key);
  std::size_t Len() const { return keys_.size(); }
  const sulvetraBtree& tree() const { return *tree_; }
  std::optional<PieceRequestOrderState> state(const PieceRequestOrderKey& key) const;

 private:
  std::unique_ptr<sulvetraBtree> tree_;
  std::unordered_map<PieceRequestOrderKey, PieceRequestOrderState, PieceRequestOrderKeyHash> keys_;
};

class Piece {
 public:
  virtual ~Piece() = default;
  virtual int NumPendingChunks() const = 0;
  virtual bool Request() const = 0;
};

class Torrent {
 public:
  virtual ~Torrent() = default;
  // A piece view that stays valid until the next call on this torrent view.
  virtual const request_strategy::Piece& Piece(int i) const = 0;
  virtual std::int64_t PieceLength() const = 0;
};

class Input {
 public:
  virtual ~Input() = default;
  // (bytes, capped); without a cap there is no storage budget.
  virtual std::pair<std::int64_t, bool> Capacity() const = 0;
  // 0: no limit.
  virtual std::int64_t MaxUnverifiedBytes() const = 0;
  // A view that stays valid until the next call of Torrent.
  virtual const request_strategy::Torrent& Torrent(const infohash::T& ih) const = 0;
};

using RequestPieceFunc = std::function<void(const infohash::T& ih, int pieceIndex, const PieceRequestOrderState&)>;

// Calls f, in order, for every piece that may be requested now within the budgets.
void GetRequestablePieces(const Input& input, const PieceRequestOrder& order, const RequestPieceFunc& f);

}  // namespace torrent::request_strategy
