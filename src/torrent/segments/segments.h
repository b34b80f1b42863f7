#pragma once
// Maps byte ranges of a torrent's joined data onto the segments (files) they cross.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace torrent::segments {

struct Extent {
  std::int64_t Start = 0;
  std::int64_t Length = 0;
  std::int64_t End() const { return Start + Length; }
  friend bool operator==(const Extent&, const Extent&) = default;
};

// Gives the next segment length, or nothing when the segments are used up.
using LengthIter = std::function<std::optional<std::int64_t>()>;
// Receives a segment index and the part of the needle inside that segment; false stops.
using Callback = std::function<bool(int, Extent)>;

LengthIter LengthsOf(std::span<const std::int64_t> lengths);

class Index {
 public:
  Index() = default;
  explicit Index(std::vector<Extent> segments) : segments_(std::move(segments)) {}

  // Reports each segment part of e; false when e starts past the end of all segments or runs
  // out of segments, true otherwise (also when the callback stopped it).
  bool Locate(Extent e, const Callback& output) const;
  const std::vector<Extent>& Segments() const { return segments_; }

 private:
  std::vector<Extent> segments_;
};

// Segments laid end to end from 0.
Index NewIndex(const LengthIter& lengths);
Index NewIndex(std::span<const std::int64_t> lengths);

// Walks segment lengths from the start, reporting the parts of needle (relative to the first
// segment's start) that each segment holds.
bool Scan(const LengthIter& lengths, Extent needle, const Callback& callback);

}  // namespace torrent::segments
