/*
 * Lays lengths end to end as extents, then resolves a range in two steps: a binary search finds
 * the first extent ending past its start, and a linear walk cuts it at segment boundaries.
 */
#include "torrent/segments/segments.h"

#include <algorithm>

namespace torrent::segments {

// The result holds only a view, so the array behind lengths must outlive it.
LengthIter LengthsOf(std::span<const std::int64_t> lengths) {
  return [lengths, i = std::size_t{0}]() mutable -> std::optional<std::int64_t> {
    if (i >= lengths.size()) return std::nullopt;
    return lengths[i++];
  };
}

Index NewIndex(const LengthIter& lengths) {
  std::vector<Extent> segs;
  std::int64_t sum = 0;
  while (std::optional<std::int64_t> l = lengths()) {
    segs.push_back(Extent{sum, *l});
    sum += *l;
  }
  return Index(std::move(segs));
}

Index NewIndex(std::span<const std::int64_t> lengths) { return NewIndex(LengthsOf(lengths)); }

bool Index::Locate(Extent e, const Callback& output) const {
  // Relies on ends that never decrease, so no negative lengths. Empty segments at e.Start are
  // passed over: lengths 3, 0, 5 with start 3 give index 2.
  const auto first = std::partition_point(segments_.begin(), segments_.end(),
                                          [&](const Extent& s) { return s.End() <= e.Start; });
  if (first == segments_.end()) return false;
  const int base = static_cast<int>(first - segments_.begin());
  e.Start -= first->Start;
  auto next = first;
  return Scan(
      [&]() -> std::optional<std::int64_t> {
        if (next == segments_.end()) return std::nullopt;
        return (next++)->Length;
      },
      e, [&](int i, Extent part) { return output(base + i, part); });
}

bool Scan(const LengthIter& lengths, Extent needle, const Callback& callback) {
  int i = 0;
  while (needle.Length != 0) {
    const std::optional<std::int64_t> l = lengths();
    if (!l) return false;
    // An empty segment met at offset 0 is still reported: lengths 4, 0, 6 with needle {2, 5} give
    // {2, 2}, {0, 0}, {0, 3}.
    if (needle.Start < *l || (needle.Start == 0 && *l == 0)) {
      const Extent part{needle.Start, std::min(*l, needle.End()) - needle.Start};
      if (part.Length >= 0) {
        if (!callback(i, part)) return true;
        needle.Start = 0;
        needle.Length -= part.Length;
      }
    } else {
      needle.Start -= *l;
    }
    ++i;
  }
  return true;
}

}  // namespace torrent::segments
