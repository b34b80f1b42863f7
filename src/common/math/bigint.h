#pragma once
// Arbitrary-precision signed integers with the semantics of Go's math/big Int, on top of GMP.
// Value semantics: copying copies the number. Quo/Rem truncate toward zero, Div/Mod are
// Euclidean (the remainder is never negative), as in Go.

#include <gmp.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrim {
class FmtState;
}

namespace ostrim::math {

class BigInt {
 public:
  BigInt();
  BigInt(std::int64_t v);  // NOLINT: implicit like an integer literal
  static BigInt FromUint64(std::uint64_t v);
  // The non-negative integer whose big-endian representation is b.
  static BigInt FromBytes(std::span<const std::uint8_t> b);
  // The non-negative integer made of 64-bit limbs, least significant first.
  static BigInt FromLimbs(std::span<const std::uint64_t> limbs);
  // Strict parse: an optional '+' or '-', then one or more digits of base (2..36, either letter
  // case), nothing else. No prefixes, blanks or separators.
  static std::optional<BigInt> FromString(std::string_view text, int base);

  BigInt(const BigInt& o);
  BigInt(BigInt&& o) noexcept;
  BigInt& operator=(const BigInt& o);
  BigInt& operator=(BigInt&& o) noexcept;
  ~BigInt();

  int Sign() const;                // -1, 0 or +1
  bool IsZero() const { return Sign() == 0; }
  std::size_t BitLen() const;      // bits of the magnitude; 0 for zero
  bool IsUint64() const;
  bool IsInt64() const;
  std::uint64_t Uint64() const;    // low 64 bits of the magnitude
  std::int64_t Int64() const;      // low 64 bits as two's complement, as Go does
  // Number of 64-bit limbs of the magnitude (0 for zero).
  std::size_t LimbCount() const;
  std::uint64_t Limb(std::size_t i) const;

  // Big-endian magnitude without leading zeros (empty for zero).
  std::vector<std::uint8_t> Bytes() const;
  // Writes the magnitude big-endian, right-aligned and zero-filled, into out; false (and out
  // untouched) when it does not fit.
  bool FillBytes(std::span<std::uint8_t> out) const;
  // Digits in base 2..36, lower case, "-" in front of a negative value.
  std::string Text(int base) const;
  std::string String() const { return Text(10); }

  BigInt Abs() const;
  BigInt Neg() const;
  int Cmp(const BigInt& o) const;
  int CmpAbs(const BigInt& o) const;

  // Truncated division (Go's Quo/Rem); y must not be zero.
  BigInt Quo(const BigInt& y) const;
  BigInt Rem(const BigInt& y) const;
  // Euclidean division (Go's Div/Mod): Mod is in [0, |y|); y must not be zero.
  BigInt Div(const BigInt& y) const;
  BigInt Mod(const BigInt& y) const;
  BigInt Lsh(std::size_t n) const;
  // Arithmetic shift: rounds toward minus infinity, as Go's Rsh.
  BigInt Rsh(std::size_t n) const;
  // this^e (e >= 0 as an unbounded exponent would not fit in memory anyway).
  BigInt Pow(std::uint64_t e) const;
  // this^e mod |m| in [0, |m|); e must be non-negative and m non-zero.
  BigInt ModExp(const BigInt& e, const BigInt& m) const;
  BigInt And(const BigInt& o) const;  // two's complement semantics for negatives
  BigInt Or(const BigInt& o) const;
  BigInt Xor(const BigInt& o) const;
  bool Bit(std::size_t i) const;      // two's complement semantics for negatives

  friend BigInt operator+(const BigInt& a, const BigInt& b);
  friend BigInt operator-(const BigInt& a, const BigInt& b);
  friend BigInt operator*(const BigInt& a, const BigInt& b);
  BigInt operator-() const { return Neg(); }
  BigInt& operator+=(const BigInt& b);
  BigInt& operator-=(const BigInt& b);
  BigInt& operator*=(const BigInt& b);

  friend bool operator==(const BigInt& a, const BigInt& b) { return a.Cmp(b) == 0; }
  friend std::strong_ordering operator<=>(const BigInt& a, const BigInt& b) {
    return a.Cmp(b) <=> 0;
  }

  static std::string_view goTypeName() { return "*big.Int"; }

  mpz_srcptr get() const { return v_; }
  mpz_ptr get() { return v_; }

 private:
  mpz_t v_;
};

// Go's big.Int formatting: %d %v %s decimal, %x %X hex ("0x"/"0X" with '#'), %b %o (with '#'
// "0b" and "0"); '+' and ' ' signs, width and the '0' flag pad.
void goFormat(FmtState& s, const BigInt& v);

}  // namespace ostrim::math
