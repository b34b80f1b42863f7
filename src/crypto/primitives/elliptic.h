#pragma once
// The NIST curves P-256, P-384 and P-521 as process-wide curve objects, one each, compared by
// identity. Their arithmetic is Nettle's.

#include <string_view>

struct ecc_curve;

namespace ostrim::crypto::primitives {

struct Curve {
  std::string_view Name;
  int BitSize;
  const ::ecc_curve* nettle;
};

const Curve& P256();
const Curve& P384();
const Curve& P521();

}  // namespace ostrim::crypto::primitives
