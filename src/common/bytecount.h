#pragma once
// Short human-readable byte counts, as every size in the diagnostics reports is shown.

#include <cstdint>
#include <string>

namespace ostrim::common {

// "%dB" below 1024, else one decimal and a binary unit letter: 1536 -> "1.5KB",
// 1048575 -> "1024.0KB" (the quotient rounds up while the unit stays), max -> "16.0EB".
std::string ByteCount(std::uint64_t b);

}  // namespace ostrim::common
