/*
 * Formats a byte count with two decimals in the largest binary unit it exceeds; the public methods
 * differ only in separator and JSON quotes.
 */
#include "common/storage_size.h"

#include "base/format.h"

namespace ostrim::common {

namespace {

std::string render(double x, bool blank) {
  constexpr double kib = 1024.0;
  constexpr double mib = kib * 1024;
  constexpr double gib = mib * 1024;
  constexpr double tib = gib * 1024;
  const char* sep = blank ? " " : "";
  // The largest unit is tested first, so 1536 falls through to KiB and prints 1.50. Negative
  // values stay in bytes.
  if (x > tib) return Sprintf("%.2f%sTiB", x / tib, sep);
  if (x > gib) return Sprintf("%.2f%sGiB", x / gib, sep);
  if (x > mib) return Sprintf("%.2f%sMiB", x / mib, sep);
  if (x > kib) return Sprintf("%.2f%sKiB", x / kib, sep);
  return Sprintf("%.2f%sB", x, sep);
}

}  // namespace

std::string StorageSize::String() const { return render(value, true); }

std::string StorageSize::TerminalString() const { return render(value, false); }

Result<std::string> StorageSize::MarshalJSON() const { return "\"" + String() + "\""; }

}  // namespace ostrim::common
