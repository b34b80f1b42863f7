/*
 * Formats a byte count with a binary unit letter.
 */
#include "common/bytecount.h"

#include "base/format.h"

namespace ostrim::common {

std::string ByteCount(std::uint64_t b) {
  constexpr std::uint64_t unit = 1024;
  if (b < unit) return Sprintf("%dB", b);
  std::uint64_t div = unit;
  int exp = 0;
  // For b = 1048576, n starts at 1024, one pass makes div 1048576 and exp 1, giving "1.0MB".
  for (std::uint64_t n = b / unit; n >= unit; n /= unit) {
    div *= unit;
    ++exp;
  }
  const std::int32_t unitLetter = "KMGTPE"[exp];  // a rune, as %c takes
  return Sprintf("%.1f%cB", static_cast<double>(b) / static_cast<double>(div), unitLetter);
}

}  // namespace ostrim::common
