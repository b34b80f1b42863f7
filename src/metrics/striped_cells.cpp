/*
 * Each thread adds to the stripe it was given, and a read adds up the 16 stripes with one relaxed
 * load each, so a total taken during writes need not match any single instant.
 */
#include "metrics/striped_cells.h"

#include <bit>

namespace ostrim::metrics::client {

// Rounds up to whole lines so that no two stripes share one: 9 cells give (9 + 7) / 8 = 2 lines
// per stripe.
StripedCells::StripedCells(std::size_t cells)
    : linesPerStripe_((cells + kPerLine - 1) / kPerLine),
      lines_(std::make_unique<Line[]>(kStripes * linesPerStripe_)) {}

std::size_t StripedCells::stripe() {
  static std::atomic<std::size_t> next{0};
  // Threads are numbered by their first call, so the 17th gets stripe 0 again; updates must
  // therefore stay atomic.
  thread_local const std::size_t mine = next.fetch_add(1, std::memory_order_relaxed) % kStripes;
  return mine;
}

void StripedCells::addFloat(std::size_t cell, double v) {
  std::atomic<std::uint64_t>& c = at(stripe(), cell);
  std::uint64_t old = c.load(std::memory_order_relaxed);
  // A failed exchange puts the current bits into old, so each retry adds v to the fresh value.
  while (!c.compare_exchange_weak(old, std::bit_cast<std::uint64_t>(std::bit_cast<double>(old) + v),
                                  std::memory_order_relaxed)) {
  }
}

std::uint64_t StripedCells::sum(std::size_t cell) const {
  std::uint64_t total = 0;
  for (std::size_t s = 0; s < kStripes; ++s) total += at(s, cell).load(std::memory_order_relaxed);
  return total;
}

double StripedCells::sumFloat(std::size_t cell) const {
  double total = 0;
  for (std::size_t s = 0; s < kStripes; ++s) {
    total += std::bit_cast<double>(at(s, cell).load(std::memory_order_relaxed));
  }
  return total;
}

}  // namespace ostrim::metrics::client
