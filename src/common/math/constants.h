#pragma once
// Shared read-only big-integer constants. Each is one object made on first use (or by init())
// and never changed; callers that need a modified value copy it first.

#include "common/math/bigint.h"

namespace ostrim::math {

const BigInt& TwoPow255();        // 2^255
const BigInt& TwoPow256();        // 2^256
const BigInt& TwoPow256Minus1();  // 2^256 - 1
const BigInt& TwoPow63();         // 2^63
const BigInt& MaxUint256Big();    // 2^256 - 1, a separate object from TwoPow256Minus1
const BigInt& MaxInt63Big();      // 2^63 - 1

// Makes every constant above; idempotent and thread-safe.
void init();

}  // namespace ostrim::math
