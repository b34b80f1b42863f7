#pragma once
// Inversion modulo p on plain (not Montgomery) numbers, by Bernstein and Yang's divsteps in
// batches of 62 (the variable-time form of safegcd). Its running time depends on the value, which
// is public everywhere this package is used: curve points and scalars of contract calls.

#include "crypto/bn256/gfp.h"

namespace ostrim::crypto::bn256 {

// e = f^-1 mod p for f below p; 0 for 0.
void invertPlain(gfP& e, const gfP& f);

}  // namespace ostrim::crypto::bn256
