#pragma once
// Start-up values of the segment compressor and decompressor.

#include <optional>
#include <vector>

#include "base/error.h"

namespace ostrim::seg {

// The decompressor's lookup-table width in bits: 9 unless DECOMPRESS_CONDENSITY sets 3 to 9.
int condensityBits();

// Ten entries indexed by a bit width w: for w from 1 to 9 the multiples of 2^w below 512,
// ascending from 2^w; entries 0 and 9 are empty.
const std::vector<std::vector<int>>& bitWidthMultiples();

// Reads DECOMPRESS_CONDENSITY: unset or empty keeps 9; a value of 3 to 9 is taken and echoed as
// "set DECOMPRESS_CONDENSITY to N" on standard output; anything else ends the process with
// status 2. Idempotent: only the first call reads the environment.
void init();

// What init() makes of the variable's text (null: unset): no value when the default stays, or
// the error that stops start-up: Go's strconv.Atoi error for text that is not a decimal integer
// (one optional sign, digits only), else the range message.
Result<std::optional<int>> condensityFromEnv(const char* raw);

}  // namespace ostrim::seg
