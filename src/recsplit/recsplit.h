#pragma once
// Start-up values of the index builder (RecSplit minimal perfect hashing).

#include "base/error.h"

namespace ostrim::recsplit {

// "duplicate key".
const Error& ErrDuplicateKey();

// -ln(1.618033988749895), the golden ratio's negative natural logarithm (-0.48121182505960347).
double negLogGoldenRatio();

}  // namespace ostrim::recsplit
