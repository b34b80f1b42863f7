#pragma once
// The secp256k1 curve y^2 = x^3 + B over the prime field of P, as the curve object of every key:
// its parameters and the generic elliptic-curve operations on big integers. Multiplication goes
// through libsecp256k1's constant-time routine; the big-integer formulas serve Add and Double.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/math/bigint.h"

namespace ostrim::secp256k1 {

// An affine point; the point at infinity is (0, 0).
struct Point {
  math::BigInt X;
  math::BigInt Y;
  friend bool operator==(const Point&, const Point&) = default;
};

// The parameters of a curve as the generic elliptic-curve interface describes them.
struct CurveParams {
  math::BigInt P;
  math::BigInt N;
  math::BigInt B;
  math::BigInt Gx;
  math::BigInt Gy;
  int BitSize = 0;
  std::string Name;
};

struct BitCurve {
  math::BigInt P;   // field prime
  math::BigInt N;   // group order
  math::BigInt B;   // the constant of y^2 = x^3 + B
  math::BigInt Gx;  // base point
  math::BigInt Gy;
  int BitSize = 0;

  // A copy of the parameters, unnamed.
  CurveParams Params() const;
  // Whether y^2 = x^3 + B modulo P.
  bool IsOnCurve(const math::BigInt& x, const math::BigInt& y) const;
  // The sum of two points; (0, 0) as either operand gives the other one unchanged.
  Point Add(const math::BigInt& x1, const math::BigInt& y1, const math::BigInt& x2,
            const math::BigInt& y2) const;
  Point Double(const math::BigInt& x, const math::BigInt& y) const;
  // k (big-endian, at most 32 bytes) times the point; absent for a zero k, a k not below the group
  // order, or a point not on the curve. A longer k is a programming error and ends the process.
  std::optional<Point> ScalarMult(const math::BigInt& bx, const math::BigInt& by,
                                  std::span<const std::uint8_t> k) const;
  std::optional<Point> ScalarBaseMult(std::span<const std::uint8_t> k) const;
  // 0x04 || X || Y, each coordinate in (BitSize + 7) / 8 big-endian bytes keeping the low ones.
  std::vector<std::uint8_t> Marshal(const math::BigInt& x, const math::BigInt& y) const;
  // The inverse of Marshal; absent for another length or prefix. The point is not checked.
  std::optional<Point> Unmarshal(std::span<const std::uint8_t> data) const;
};

// The process-wide secp256k1 instance (SEC 2 parameters), made once.
const BitCurve& S256();

}  // namespace ostrim::secp256k1
