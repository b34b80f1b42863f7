#pragma once
// The BLS12-381 precompiled contracts at 0x0b–0x13: additions, scalar multiplications and
// multi-exponentiations in G1 and G2, the pairing check and the two maps to the curve, over blst.
// Points travel as 64-byte field elements (16 zero bytes, then 48 big-endian bytes below p); the
// all-zero encoding is the point at infinity.

#include <cstdint>
#include <span>
#include <vector>

#include <blst.h>

#include "base/error.h"
#include "core/vm/contracts.h"

namespace ostrim::vm {

// A 64-byte field element: "invalid field element length", errBLSFieldElementTopBytes, or
// "invalid fp.Element encoding" for a value not below p.
Result<blst_fp> decodeBLS12381FieldElement(std::span<const std::uint8_t> in);
// A point on the curve (infinity included), not checked for the subgroup: "invalid g1 point
// length" / "invalid g2 point length", the field errors, "invalid point: not on curve".
Result<blst_p1_affine> decodePointG1(std::span<const std::uint8_t> in);
Result<blst_p2_affine> decodePointG2(std::span<const std::uint8_t> in);
std::vector<std::uint8_t> encodePointG1(const blst_p1& p);
std::vector<std::uint8_t> encodePointG2(const blst_p2& p);

// The multi-exponentiation discount, per mille, for k pairs (k >= 1; beyond 128 the last entry).
std::uint64_t bls12381MultiExpDiscount(std::uint64_t k);

#define OSTRIM_BLS_CONTRACT(name)                                                         \
  class name final : public PrecompiledContract {                                         \
   public:                                                                                \
    std::uint64_t RequiredGas(std::span<const std::uint8_t> input) const override;        \
    Result<std::vector<std::uint8_t>> Run(std::span<const std::uint8_t> input) const override; \
  };

OSTRIM_BLS_CONTRACT(bls12381G1Add)       // 0x0b
OSTRIM_BLS_CONTRACT(bls12381G1Mul)       // 0x0c
OSTRIM_BLS_CONTRACT(bls12381G1MultiExp)  // 0x0d
OSTRIM_BLS_CONTRACT(bls12381G2Add)       // 0x0e
OSTRIM_BLS_CONTRACT(bls12381G2Mul)       // 0x0f
OSTRIM_BLS_CONTRACT(bls12381G2MultiExp)  // 0x10
OSTRIM_BLS_CONTRACT(bls12381Pairing)     // 0x11
OSTRIM_BLS_CONTRACT(bls12381MapFpToG1)   // 0x12
OSTRIM_BLS_CONTRACT(bls12381MapFp2ToG2)  // 0x13

#undef OSTRIM_BLS_CONTRACT

}  // namespace ostrim::vm
