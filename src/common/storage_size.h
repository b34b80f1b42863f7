#pragma once
// A floating-point number of bytes with two-decimal texts in binary units, for logs and JSON.

#include <string>
#include <string_view>

#include "base/error.h"

namespace ostrim::common {

struct StorageSize {
  double value = 0;

  // "1.50 KiB"; the unit thresholds are strict, so exactly 1024 is "1024.00 B".
  std::string String() const;
  // The same without the blank before the unit: "1.50KiB".
  std::string TerminalString() const;
  // The String text as a JSON string; never fails.
  Result<std::string> MarshalJSON() const;

  static std::string_view goTypeName() { return "common.StorageSize"; }
};

}  // namespace ostrim::common
