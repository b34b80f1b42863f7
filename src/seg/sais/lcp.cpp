// Kasai's LCP construction restricted to the suffixes that start at cell boundaries. The suffix
// array arrives from outside, so it is checked to describe each cell exactly once before it is
// used as an index.

#include <algorithm>

#include "seg/sais/sais.h"

namespace ostrim::seg::sais {

int lcp_from_sa(const std::uint8_t* T, const std::int32_t* SA, std::int32_t* LCP,
                std::int32_t* FTR, std::int32_t* INV, std::int32_t saLen, std::int32_t n) {
  if (saLen < 0 || n < 0) return kErrArgument;
  if (saLen > 0 && SA == nullptr) return kErrArgument;
  if (n > 0 && (T == nullptr || LCP == nullptr || FTR == nullptr || INV == nullptr)) {
    return kErrArgument;
  }

  const std::int64_t bytes = 2 * static_cast<std::int64_t>(n);
  std::int32_t kept = 0;
  for (std::int32_t r = 0; r < saLen; ++r) {
    const std::int32_t pos = SA[r];
    if (pos < 0 || pos >= bytes) return kErrArgument;
    if ((pos & 1) != 0) continue;
    if (kept == n) return kErrArgument;
    FTR[kept++] = pos >> 1;
  }
  if (n <= 0) return 0;
  if (kept != n) return kErrArgument;

  std::fill(INV, INV + n, -1);
  for (std::int32_t r = 0; r < n; ++r) {
    if (INV[FTR[r]] != -1) return kErrArgument;
    INV[FTR[r]] = r;
  }

  // A cell with a zero flag separates words: it matches nothing, not even itself.
  const auto flag = [T](std::int32_t cell) { return T[2 * static_cast<std::int64_t>(cell)]; };
  const auto symbol = [T](std::int32_t cell) {
    return T[2 * static_cast<std::int64_t>(cell) + 1];
  };
  std::int32_t k = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    if (INV[i] == n - 1) {
      k = 0;
      continue;
    }
    const std::int32_t j = FTR[INV[i] + 1];
    while (i + k < n && j + k < n && flag(i + k) != 0 && flag(j + k) != 0 &&
           symbol(i + k) == symbol(j + k)) {
      ++k;
    }
    LCP[INV[i]] = k;
    if (k > 0) --k;
  }
  return 0;
}

}  // namespace ostrim::seg::sais
