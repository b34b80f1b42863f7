#pragma once
// A set that also remembers the order its members were added in (a peer's outstanding requests):
// membership and rank come from the compressed bitmap, the oldest-first walk from a list.

#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>

#include "torrent/typed_roaring/bitmap.h"

namespace torrent {

template <typed_roaring::BitmapValue T>
class orderedBitmap {
 public:
  void Add(T v) {
    bitmap_.Add(v);
    auto& elements = this->elements();
    if (!elements.contains(v)) elements.emplace(v, order_.insert(order_.end(), v));
  }
  bool Contains(T v) const { return bitmap_.Contains(v); }
  bool CheckedRemove(T v) {
    if (!bitmap_.CheckedRemove(v)) return false;
    auto& elements = this->elements();
    const auto it = elements.find(v);
    if (it != elements.end()) {
      order_.erase(it->second);
      elements.erase(it);
    }
    return true;
  }
  std::uint64_t Rank(T v) const { return bitmap_.Rank(v); }
  std::uint64_t GetCardinality() const { return order_.size(); }
  bool IsEmpty() const { return bitmap_.IsEmpty(); }
  // Oldest first, until f gives false.
  template <class F>
  void Iterate(F&& f) const {
    for (const T v : order_) {
      if (!f(v)) return;
    }
  }
  // Ascending over a copy, so that f may change the set.
  template <class F>
  void IterateSnapshot(F&& f) const {
    bitmap_.Clone().Iterate(f);
  }

 private:
  std::unordered_map<T, typename std::list<T>::iterator>& elements() {
    if (!elements_) elements_.emplace();
    return *elements_;
  }

  typed_roaring::Bitmap<T> bitmap_;
  std::list<T> order_;
  std::optional<std::unordered_map<T, typename std::list<T>::iterator>> elements_;
};

// Calls f with every value in [start, end) that is not a member of the bitmap it was initialised
// on, ascending. The iterator is lent by the caller, so nothing is allocated.
template <typed_roaring::BitmapValue T, class F>
void iterBitmapUnsetInRange(typed_roaring::Iterator<T>& it, std::uint32_t start, std::uint32_t end, F&& f) {
  it.AdvanceIfNeeded(static_cast<T>(start));
  std::uint32_t last = start - 1;  // wraps for 0, so that last + 1 is 0 again
  while (it.HasNext()) {
    const auto n = static_cast<std::uint32_t>(it.Next());
    if (n >= end) break;
    for (std::uint32_t v = last + 1; v < n; ++v) f(static_cast<T>(v));
    last = n;
  }
  for (std::uint32_t v = last + 1; v < end; ++v) f(static_cast<T>(v));
}

// Members in [start, end); end must be greater than start.
template <typed_roaring::BitmapValue T>
std::uint64_t roaringBitmapRangeCardinality(const typed_roaring::Bitmap<T>& bm, std::uint32_t start,
                                            std::uint32_t end) {
  std::uint64_t n = bm.Rank(static_cast<T>(end - 1));
  if (start != 0) n -= bm.Rank(static_cast<T>(start - 1));
  return n;
}

}  // namespace torrent
