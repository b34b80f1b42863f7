#pragma once
// Counters that many threads bump at once: each cell is kept once per stripe, stripes sit on
// cache lines of their own and each thread writes to one stripe, so contending writers do not
// pass a cache line around. Readers add the stripes up.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace ostrim::metrics::client {

class StripedCells {
 public:
  explicit StripedCells(std::size_t cells);

  void add(std::size_t cell, std::uint64_t v) {
    at(stripe(), cell).fetch_add(v, std::memory_order_relaxed);
  }
  // Adds to a cell that holds the bits of a double.
  void addFloat(std::size_t cell, double v);

  std::uint64_t sum(std::size_t cell) const;
  double sumFloat(std::size_t cell) const;

 private:
  static constexpr std::size_t kStripes = 16;
  static constexpr std::size_t kPerLine = 8;
  struct alignas(64) Line {
    std::atomic<std::uint64_t> cell[kPerLine];
  };

  static std::size_t stripe();
  std::atomic<std::uint64_t>& at(std::size_t stripe, std::size_t cell) const {
    return lines_[stripe * linesPerStripe_ + cell / kPerLine].cell[cell % kPerLine];
  }

  std::size_t linesPerStripe_;
  std::unique_ptr<Line[]> lines_;
};

}  // namespace ostrim::metrics::client
