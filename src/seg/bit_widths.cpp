/*
 * Builds once a table whose row w lists the multiples of 2^w below 512; rows 0 and 9 stay empty.
 */
#include "seg/seg.h"

namespace ostrim::seg {

const std::vector<std::vector<int>>& bitWidthMultiples() {
  static const std::vector<std::vector<int>> m = [] {
    std::vector<std::vector<int>> out(10);
    for (int w = 1; w <= 9; ++w) {
      const int step = 1 << w;
      // The exact count: w = 7 gives 511 / 128 = 3, for 128, 256 and 384.
      out[w].reserve(511 / step);
      for (int v = step; v < 512; v += step) out[w].push_back(v);
    }
    return out;
  }();
  return m;
}

}  // namespace ostrim::seg
