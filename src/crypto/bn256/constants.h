#pragma once
// Fixed powers of xi = i + 9 and the curve coefficients, all in Montgomery form.

#include "crypto/bn256/gfp.h"

namespace ostrim::crypto::bn256 {

inline constexpr gfP2 xiToPMinus1Over6 = {
    {{0xa222ae234c492d72, 0xd00f02a4565de15b, 0xdc2ff3a253dfc926, 0x10a75716b3899551}},
    {{0xaf9ba69633144907, 0xca6b1d7387afb78a, 0x11bded5ef08a2087, 0x02f34d751a1f3a7c}}};
inline constexpr gfP2 xiToPMinus1Over3 = {
    {{0x6e849f1ea0aa4757, 0xaa1c7b6d89f89141, 0xb6e713cdfae0ca3a, 0x26694fbb4e82ebc3}},
    {{0xb5773b104563ab30, 0x347f91c8a9aa6454, 0x7a007127242e0991, 0x1956bcd8118214ec}}};
inline constexpr gfP2 xiToPMinus1Over2 = {
    {{0xa1d77ce45ffe77c7, 0x07affd117826d1db, 0x6d16bd27bb7edc6b, 0x2c87200285defecc}},
    {{0xe4bbdd0c2936b629, 0xbb30f162e133bacb, 0x31a9d1b6f9645366, 0x253570bea500f8dd}}};
inline constexpr gfP2 xiTo2PMinus2Over3 = {
    {{0x5dddfd154bd8c949, 0x62cb29a5a4445b60, 0x37bc870a0c7dd2b9, 0x24830a9d3171f0fd}},
    {{0x7361d77f843abe92, 0xa5bb2bd3273411fb, 0x9c941f314b3e2399, 0x15df9cddbb9fd3ec}}};

// These three lie in Fp.
inline constexpr gfP xiToPSquaredMinus1Over6 = {
    {0xca8d800500fa1bf2, 0xf0c5d61468b39769, 0x0e201271ad0d4418, 0x04290f65bad856e6}};
inline constexpr gfP xiToPSquaredMinus1Over3 = {
    {0x3350c88e13e80b9c, 0x7dce557cdb5e56b9, 0x6001b4b8b615564a, 0x2682e617020217e0}};
// A primitive cube root of unity in Fp; (x, y) -> (beta x, y) is the G1 endomorphism.
inline constexpr gfP xiTo2PSquaredMinus2Over3 = {
    {0x71930c11d782e155, 0xa6bb947cffbe3323, 0xaa303344d4741444, 0x2c3b3f0d26594943}};

// b of y^2 = x^3 + b on the curve, and b / xi on the twist.
inline constexpr gfP curveB = {{0x7a17caa950ad28d7, 0x1f6ac17ae15521b9, 0x334bea4e696bd284, 0x2a1f6744ce179d8e}};
inline constexpr gfP2 twistB = {
    {{0x38e7ecccd1dcff67, 0x65f0b37d93ce0d3e, 0xd749d0dd22ac00aa, 0x0141b9ce4a688d4d}},
    {{0x3bf938e377b802a8, 0x020b1b273633535d, 0x26b7edf049755260, 0x2514c6324384a86d}}};

// The digits of 6u + 2 in signed binary, least significant first; the Miller loop walks them.
inline constexpr signed char sixUPlus2NAF[65] = {
    0, 0, 0, 1, 0, 1, 0, -1, 0, 0, 1, -1, 0, 0, 1, 0, 0, 1, 1, 0, -1, 0, 0, 1, 0, -1, 0, 0, 0, 0, 1, 1, 1,
    0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 1, 0, 0, -1, 0, 0, 0, 1, 1, 0, -1, 0, 0, 1, 0, 1, 1};

// u, the curve's BN parameter.
inline constexpr u64 bnU = 4965661367192848881ull;

// The group order r as limbs.
inline constexpr gfP order = {{0x43e1f593f0000001, 0x2833e84879b97091, 0xb85045b68181585d, 0x30644e72e131a029}};

}  // namespace ostrim::crypto::bn256
