#pragma once
// The 256-bit unsigned word of the EVM: four 64-bit limbs, least significant first. Arithmetic
// wraps modulo 2^256; division and remainder by zero give zero, as the EVM defines them. Signed
// operations read the word as two's complement.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/u256/arith.h"

namespace ostrim {
class FmtState;
}

namespace ostrim::u256 {

class Int {
 public:
  // Least significant limb first.
  std::array<std::uint64_t, 4> limbs{};

  constexpr Int() = default;
  constexpr explicit Int(std::uint64_t v) : limbs{v, 0, 0, 0} {}
  constexpr Int(std::uint64_t l3, std::uint64_t l2, std::uint64_t l1, std::uint64_t l0)
      : limbs{l0, l1, l2, l3} {}

  static constexpr Int Max() { return Int(~0ull, ~0ull, ~0ull, ~0ull); }

  // Big-endian bytes; more than 32 keep the last 32.
  static constexpr Int FromBytes(std::span<const std::uint8_t> b);
  // "0x"/"0X" followed by 1 to 64 hex digits of either case (leading zeros allowed).
  static constexpr std::optional<Int> FromHex(std::string_view text);
  // Decimal digits only; nullopt past 2^256 - 1.
  static constexpr std::optional<Int> FromDecimal(std::string_view text);

  constexpr std::uint64_t operator[](std::size_t i) const { return limbs[i]; }

  constexpr bool IsZero() const { return (limbs[0] | limbs[1] | limbs[2] | limbs[3]) == 0; }
  constexpr bool IsUint64() const { return (limbs[1] | limbs[2] | limbs[3]) == 0; }
  constexpr std::uint64_t Uint64() const { return limbs[0]; }
  // Whether the two's complement reading is negative.
  constexpr bool IsNegative() const { return (limbs[3] >> 63) != 0; }
  constexpr int Sign() const { return IsZero() ? 0 : IsNegative() ? -1 : 1; }
  constexpr unsigned BitLen() const;
  constexpr unsigned ByteLen() const { return (BitLen() + 7) / 8; }

  constexpr std::array<std::uint8_t, 32> Bytes32() const;
  // Writes the 32 big-endian bytes.
  constexpr void PutBytes32(std::span<std::uint8_t, 32> out) const;
  // Big-endian bytes without leading zeros (empty for zero).
  std::vector<std::uint8_t> Bytes() const;

  // Decimal text.
  std::string Dec() const;
  // "0x" and lower-case digits without leading zeros ("0x0" for zero).
  std::string Hex() const;
  std::string String() const { return Dec(); }
  static std::string_view goTypeName() { return "*uint256.Int"; }

  friend constexpr bool operator==(const Int&, const Int&) = default;
  friend constexpr std::strong_ordering operator<=>(const Int& a, const Int& b) {
    for (std::size_t i = 4; i-- > 0;) {
      if (a.limbs[i] != b.limbs[i]) return a.limbs[i] <=> b.limbs[i];
    }
    return std::strong_ordering::equal;
  }

  constexpr Int operator~() const { return Int(~limbs[3], ~limbs[2], ~limbs[1], ~limbs[0]); }
  constexpr Int operator-() const;
  constexpr Int& operator+=(const Int& b);
  constexpr Int& operator-=(const Int& b);
  constexpr Int& operator*=(const Int& b);
  constexpr Int& operator&=(const Int& b);
  constexpr Int& operator|=(const Int& b);
  constexpr Int& operator^=(const Int& b);
};

// Arithmetic modulo 2^256.
constexpr Int operator+(Int a, const Int& b) { return a += b; }
constexpr Int operator-(Int a, const Int& b) { return a -= b; }
constexpr Int operator*(Int a, const Int& b) { return a *= b; }
constexpr Int operator&(Int a, const Int& b) { return a &= b; }
constexpr Int operator|(Int a, const Int& b) { return a |= b; }
constexpr Int operator^(Int a, const Int& b) { return a ^= b; }

// Unsigned quotient and remainder; both 0 when the divisor is 0.
struct DivMod {
  Int quot;
  Int rem;
};
constexpr DivMod UDivRem(const Int& x, const Int& y);
namespace detail {
constexpr Int urem(const Int& x, const Int& y);
}
constexpr Int operator/(const Int& x, const Int& y) { return UDivRem(x, y).quot; }
constexpr Int operator%(const Int& x, const Int& y) { return detail::urem(x, y); }

// Two's complement division truncated toward zero (the quotient takes the signs' product, the
// remainder the dividend's sign); 0 for a zero divisor. -2^255 / -1 wraps to -2^255.
constexpr Int SDiv(const Int& x, const Int& y);
constexpr Int SMod(const Int& x, const Int& y);

// (x + y) mod m and (x * y) mod m on the exact 257-bit sum and 512-bit product; 0 when m is 0.
constexpr Int AddMod(const Int& x, const Int& y, const Int& m);
constexpr Int MulMod(const Int& x, const Int& y, const Int& m);

// base^exponent modulo 2^256.
constexpr Int Exp(const Int& base, const Int& exponent);

// Sign-extends x from its byte b (0 = least significant byte); x unchanged when b >= 31.
constexpr Int SignExtend(const Int& b, const Int& x);
// Byte n of x counted from the most significant end; 0 when n >= 32.
constexpr Int Byte(const Int& n, const Int& x);

constexpr Int Shl(const Int& x, unsigned n);  // 0 when n >= 256
constexpr Int Shr(const Int& x, unsigned n);  // 0 when n >= 256
constexpr Int Sar(const Int& x, unsigned n);  // fills with the sign bit
// Shift counts given as words (any count of 256 or more shifts everything out).
constexpr Int Shl(const Int& x, const Int& n) { return n.IsUint64() && n[0] < 256 ? Shl(x, static_cast<unsigned>(n[0])) : Int(); }
constexpr Int Shr(const Int& x, const Int& n) { return n.IsUint64() && n[0] < 256 ? Shr(x, static_cast<unsigned>(n[0])) : Int(); }
constexpr Int Sar(const Int& x, const Int& n) { return Sar(x, n.IsUint64() && n[0] < 256 ? static_cast<unsigned>(n[0]) : 256u); }
constexpr Int operator<<(const Int& x, unsigned n) { return Shl(x, n); }
constexpr Int operator>>(const Int& x, unsigned n) { return Shr(x, n); }

// Signed comparison: -1, 0 or 1.
constexpr int SCmp(const Int& a, const Int& b);
constexpr bool Slt(const Int& a, const Int& b) { return SCmp(a, b) < 0; }
constexpr bool Sgt(const Int& a, const Int& b) { return SCmp(a, b) > 0; }

// Results with an overflow flag: the wrapped value and whether the exact result needed more than
// 256 bits (for SubOverflow: whether it went below zero).
constexpr std::pair<Int, bool> AddOverflow(const Int& x, const Int& y);
constexpr std::pair<Int, bool> SubOverflow(const Int& x, const Int& y);
constexpr std::pair<Int, bool> MulOverflow(const Int& x, const Int& y);
// x * y / d on the exact 512-bit product: the low 256 bits of the quotient, and whether the
// quotient needed more; (0, false) when d is 0.
constexpr std::pair<Int, bool> MulDivOverflow(const Int& x, const Int& y, const Int& d);

// As the equal big integer: %d %v %s decimal, %x %X hex ("0x"/"0X" with '#'), %b %o %O.
void goFormat(FmtState& s, const Int& v);

// ---------------------------------------------------------------------------------------------
// Definitions.

namespace detail {

// x + y and x - y with the carry (borrow) out. At run time one add-with-carry chain in registers
// (the compiler's carry intrinsics go through memory here); the portable loop serves constant
// evaluation and other targets.
constexpr Int addCarry(const Int& x, const Int& y, bool& carry) {
#if defined(__x86_64__)
  if (!std::is_constant_evaluated()) {
    std::uint64_t r0 = x[0], r1 = x[1], r2 = x[2], r3 = x[3];
    unsigned char c;
    __asm__("addq %[y0], %[r0]\n\tadcq %[y1], %[r1]\n\tadcq %[y2], %[r2]\n\tadcq %[y3], %[r3]\n\tsetc %[c]"
            : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [c] "=r"(c)
            : [y0] "rm"(y[0]), [y1] "rm"(y[1]), [y2] "rm"(y[2]), [y3] "rm"(y[3])
            : "cc");
    carry = c != 0;
    return Int(r3, r2, r1, r0);
  }
#endif
  Int r;
  carry = false;
  for (std::size_t i = 0; i < 4; ++i) r.limbs[i] = arith::addc(x[i], y[i], carry);
  return r;
}

constexpr Int subBorrow(const Int& x, const Int& y, bool& borrow) {
#if defined(__x86_64__)
  if (!std::is_constant_evaluated()) {
    std::uint64_t r0 = x[0], r1 = x[1], r2 = x[2], r3 = x[3];
    unsigned char b;
    __asm__("subq %[y0], %[r0]\n\tsbbq %[y1], %[r1]\n\tsbbq %[y2], %[r2]\n\tsbbq %[y3], %[r3]\n\tsetc %[b]"
            : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [b] "=r"(b)
            : [y0] "rm"(y[0]), [y1] "rm"(y[1]), [y2] "rm"(y[2]), [y3] "rm"(y[3])
            : "cc");
    borrow = b != 0;
    return Int(r3, r2, r1, r0);
  }
#endif
  Int r;
  borrow = false;
  for (std::size_t i = 0; i < 4; ++i) r.limbs[i] = arith::subb(x[i], y[i], borrow);
  return r;
}

// The full 512-bit product, least significant limb first.
constexpr std::array<std::uint64_t, 8> umul(const Int& x, const Int& y) {
  std::array<std::uint64_t, 8> p{};
#pragma GCC unroll 4
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint64_t carry = 0;
#pragma GCC unroll 4
    for (std::size_t j = 0; j < 4; ++j) {
      const arith::u128 t = static_cast<arith::u128>(x[i]) * y[j] + p[i + j] + carry;
      p[i + j] = arith::lo(t);
      carry = arith::hi(t);
    }
    p[i + 4] = carry;
  }
  return p;
}

// Quotient (when wanted) and remainder of an n-limb dividend by a non-zero Int.
constexpr DivMod divideLimbs(const std::uint64_t* u, std::size_t ulen, const Int& d,
                             bool wantQuotient = true) {
  DivMod out;
  const std::size_t dlen = arith::significantLimbs(d.limbs.data(), 4);
  ulen = arith::significantLimbs(u, ulen);
  if (ulen < dlen) {
    for (std::size_t i = 0; i < ulen; ++i) out.rem.limbs[i] = u[i];
    return out;
  }
  if (ulen == 1) {
    out.quot.limbs[0] = u[0] / d[0];
    out.rem.limbs[0] = u[0] % d[0];
    return out;
  }
  std::uint64_t q[8] = {};
  arith::udivrem(wantQuotient ? q : nullptr, out.rem.limbs.data(), u, ulen, d.limbs.data(), dlen);
  for (std::size_t i = 0; i < 4; ++i) out.quot.limbs[i] = q[i];
  return out;
}

constexpr int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace detail

constexpr Int Int::FromBytes(std::span<const std::uint8_t> b) {
  if (b.size() > 32) b = b.subspan(b.size() - 32);
  Int r;
  std::size_t bit = 0;
  for (std::size_t i = b.size(); i-- > 0; bit += 8) {
    r.limbs[bit / 64] |= static_cast<std::uint64_t>(b[i]) << (bit % 64);
  }
  return r;
}

constexpr std::optional<Int> Int::FromHex(std::string_view text) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  text.remove_prefix(2);
  if (text.size() > 64) return std::nullopt;
  Int r;
  std::size_t bit = 0;
  for (std::size_t i = text.size(); i-- > 0; bit += 4) {
    const int d = detail::hexDigit(text[i]);
    if (d < 0) return std::nullopt;
    r.limbs[bit / 64] |= static_cast<std::uint64_t>(d) << (bit % 64);
  }
  return r;
}

constexpr std::optional<Int> Int::FromDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  Int r;
  const Int ten(10);
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto [times10, o1] = MulOverflow(r, ten);
    const auto [next, o2] = AddOverflow(times10, Int(static_cast<std::uint64_t>(c - '0')));
    if (o1 || o2) return std::nullopt;
    r = next;
  }
  return r;
}

constexpr unsigned Int::BitLen() const {
  for (std::size_t i = 4; i-- > 0;) {
    if (limbs[i]) return static_cast<unsigned>(64 * i + 64 - std::countl_zero(limbs[i]));
  }
  return 0;
}

constexpr void Int::PutBytes32(std::span<std::uint8_t, 32> out) const {
  for (std::size_t i = 0; i < 32; ++i) {
    out[31 - i] = static_cast<std::uint8_t>(limbs[i / 8] >> (8 * (i % 8)));
  }
}

constexpr std::array<std::uint8_t, 32> Int::Bytes32() const {
  std::array<std::uint8_t, 32> out{};
  PutBytes32(out);
  return out;
}

constexpr Int Int::operator-() const { return Int() - *this; }

constexpr Int& Int::operator+=(const Int& b) {
  bool carry;
  return *this = detail::addCarry(*this, b, carry);
}

constexpr Int& Int::operator-=(const Int& b) {
  bool borrow;
  return *this = detail::subBorrow(*this, b, borrow);
}

// Always inlined: a call would pass both words through memory, costing as much as the product.
[[gnu::always_inline]] constexpr Int& Int::operator*=(const Int& b) {
  using arith::u128;
  const Int a = *this;
  // Words that fit one or two limbs (counters, sizes, prices) are the common case: their product
  // needs one or four partial products instead of ten.
  if ((a[2] | a[3] | b[2] | b[3]) == 0) {
    if ((a[1] | b[1]) == 0) {
      const u128 t = static_cast<u128>(a[0]) * b[0];
      limbs = {arith::lo(t), arith::hi(t), 0, 0};
      return *this;
    }
    u128 t = static_cast<u128>(a[0]) * b[0];
    const std::uint64_t r0 = arith::lo(t);
    u128 mid = arith::hi(t);
    t = static_cast<u128>(a[0]) * b[1];
    mid += arith::lo(t);
    u128 high = arith::hi(t);
    t = static_cast<u128>(a[1]) * b[0];
    mid += arith::lo(t);
    high += arith::hi(t);
    high += arith::hi(mid);
    high += static_cast<u128>(a[1]) * b[1];  // the whole product is below 2^256
    limbs = {r0, arith::lo(mid), arith::lo(high), arith::hi(high)};
    return *this;
  }
  // Only the products that land below 2^256.
  u128 t = static_cast<u128>(a[0]) * b[0];
  std::uint64_t r0 = arith::lo(t);
  u128 acc1 = arith::hi(t);
  t = static_cast<u128>(a[0]) * b[1];
  acc1 += arith::lo(t);
  u128 acc2 = arith::hi(t);
  t = static_cast<u128>(a[1]) * b[0];
  acc1 += arith::lo(t);
  acc2 += arith::hi(t);
  const std::uint64_t r1 = arith::lo(acc1);
  acc2 += arith::hi(acc1);
  t = static_cast<u128>(a[0]) * b[2];
  acc2 += arith::lo(t);
  std::uint64_t acc3 = arith::hi(t);
  t = static_cast<u128>(a[1]) * b[1];
  acc2 += arith::lo(t);
  acc3 += arith::hi(t);
  t = static_cast<u128>(a[2]) * b[0];
  acc2 += arith::lo(t);
  acc3 += arith::hi(t);
  const std::uint64_t r2 = arith::lo(acc2);
  acc3 += arith::hi(acc2);
  acc3 += a[0] * b[3] + a[1] * b[2] + a[2] * b[1] + a[3] * b[0];
  limbs = {r0, r1, r2, acc3};
  return *this;
}

constexpr Int& Int::operator&=(const Int& b) {
  for (std::size_t i = 0; i < 4; ++i) limbs[i] &= b.limbs[i];
  return *this;
}

constexpr Int& Int::operator|=(const Int& b) {
  for (std::size_t i = 0; i < 4; ++i) limbs[i] |= b.limbs[i];
  return *this;
}

constexpr Int& Int::operator^=(const Int& b) {
  for (std::size_t i = 0; i < 4; ++i) limbs[i] ^= b.limbs[i];
  return *this;
}

constexpr DivMod UDivRem(const Int& x, const Int& y) {
  if (y.IsZero()) return {};
  if (y.IsUint64()) {
    if (x.IsUint64()) return {Int(x[0] / y[0]), Int(x[0] % y[0])};
    if (!std::is_constant_evaluated()) {
      // The hardware divide chain in registers: quotient limbs stored one by one and copied as
      // vectors would stall on store forwarding.
      const arith::DivResult q3 = arith::hardwareDivide(0, x[3], y[0]);
      const arith::DivResult q2 = arith::hardwareDivide(q3.rem, x[2], y[0]);
      const arith::DivResult q1 = arith::hardwareDivide(q2.rem, x[1], y[0]);
      const arith::DivResult q0 = arith::hardwareDivide(q1.rem, x[0], y[0]);
      return {Int(q3.quot, q2.quot, q1.quot, q0.quot), Int(q0.rem)};
    }
    DivMod out;
    arith::udivremFixed<4, 1>(out.quot.limbs.data(), out.rem.limbs.data(), x.limbs.data(), y.limbs.data());
    return out;
  }
  if (x < y) return {Int(), x};
  return detail::divideLimbs(x.limbs.data(), 4, y);
}

namespace detail {

// UDivRem's remainder, without working out the quotient.
constexpr Int urem(const Int& x, const Int& y) {
  if (y.IsZero()) return Int();
  if (y.IsUint64()) return Int(x.IsUint64() ? x[0] % y[0] : arith::remainderChain<4>(0, x.limbs.data(), y[0]));
  if (x < y) return x;
  return divideLimbs(x.limbs.data(), 4, y, false).rem;
}

// x mod d for a one-limb d != 0.
constexpr std::uint64_t remainder1(const Int& x, std::uint64_t d) {
  std::uint64_t r = 0;
  arith::udivremFixed<4, 1>(nullptr, &r, x.limbs.data(), &d);
  return r;
}

// x * y mod m for m of exactly DL limbs (DL >= 2).
template <std::size_t DL>
constexpr Int mulModBy(const Int& x, const Int& y, const Int& m) {
  // The divisor is made ready before the product is formed, so that the two overlap.
  const arith::Divisor<DL> dv = arith::prepareDivisor<DL>(m.limbs.data());
  const std::array<std::uint64_t, 8> p = umul(x, y);
  Int r;
  if (p[7] != 0) {
    arith::udivremPrepared<8, DL>(nullptr, r.limbs.data(), p.data(), dv);
  } else {
    r = divideLimbs(p.data(), 8, m, false).rem;
  }
  return r;
}

}  // namespace detail

constexpr Int SDiv(const Int& x, const Int& y) {
  const bool nx = x.IsNegative(), ny = y.IsNegative();
  const Int q = UDivRem(nx ? -x : x, ny ? -y : y).quot;
  return nx != ny ? -q : q;
}

constexpr Int SMod(const Int& x, const Int& y) {
  const bool nx = x.IsNegative();
  const Int r = UDivRem(nx ? -x : x, y.IsNegative() ? -y : y).rem;
  return nx ? -r : r;
}

constexpr Int AddMod(const Int& x, const Int& y, const Int& m) {
  if (m.IsZero()) return Int();
  bool carry;
  const Int sum = detail::addCarry(x, y, carry);
  if (m.IsUint64()) {
    // The carry is the first partial remainder already (it is below any divisor but 1).
    if (m[0] == 1) return Int();
    return Int(arith::remainderChain<4>(carry, sum.limbs.data(), m[0]));
  }
  if (!carry) return detail::urem(sum, m);
  const std::uint64_t u[5] = {sum[0], sum[1], sum[2], sum[3], 1};
  return detail::divideLimbs(u, 5, m, false).rem;
}

constexpr Int MulMod(const Int& x, const Int& y, const Int& m) {
  if (m.IsZero()) return Int();
  if (m.IsUint64()) {
    // Reducing each factor first makes two short division chains that run side by side, and
    // leaves a two-limb product: shorter than dividing the eight-limb product.
    const arith::u128 prod =
        static_cast<arith::u128>(detail::remainder1(x, m[0])) * detail::remainder1(y, m[0]);
    // Both factors are below m, so the high limb of their product is too.
    const std::uint64_t low = arith::lo(prod);
    return Int(arith::remainderChain<1>(arith::hi(prod), &low, m[0]));
  }
  switch (arith::significantLimbs(m.limbs.data(), 4)) {
    case 2: return detail::mulModBy<2>(x, y, m);
    case 3: return detail::mulModBy<3>(x, y, m);
    default: return detail::mulModBy<4>(x, y, m);
  }
}

constexpr Int Exp(const Int& base, const Int& exponent) {
  Int result(1);
  Int b = base;
  const unsigned bits = exponent.BitLen();
  for (unsigned i = 0; i < bits; ++i) {
    if ((exponent[i / 64] >> (i % 64)) & 1) result *= b;
    if (i + 1 < bits) b *= b;
  }
  return result;
}

constexpr Int SignExtend(const Int& b, const Int& x) {
  if (!b.IsUint64() || b[0] >= 31) return x;
  const unsigned bit = static_cast<unsigned>(b[0]) * 8 + 7;
  const Int mask = Shl(Int(1), bit + 1) - Int(1);  // the kept low bits
  const bool negative = (x[bit / 64] >> (bit % 64)) & 1;
  return negative ? (x | ~mask) : (x & mask);
}

constexpr Int Byte(const Int& n, const Int& x) {
  if (!n.IsUint64() || n[0] >= 32) return Int();
  const unsigned fromLow = 31 - static_cast<unsigned>(n[0]);
  return Int((x[fromLow / 8] >> (8 * (fromLow % 8))) & 0xff);
}

constexpr Int Shl(const Int& x, unsigned n) {
  if (n >= 256) return Int();
  const unsigned limbShift = n / 64, bitShift = n % 64;
  Int r;
  for (std::size_t i = 4; i-- > limbShift;) {
    std::uint64_t v = x[i - limbShift] << bitShift;
    if (bitShift && i > limbShift) v |= x[i - limbShift - 1] >> (64 - bitShift);
    r.limbs[i] = v;
  }
  return r;
}

constexpr Int Shr(const Int& x, unsigned n) {
  if (n >= 256) return Int();
  const unsigned limbShift = n / 64, bitShift = n % 64;
  Int r;
  for (std::size_t i = 0; i + limbShift < 4; ++i) {
    std::uint64_t v = x[i + limbShift] >> bitShift;
    if (bitShift && i + limbShift + 1 < 4) v |= x[i + limbShift + 1] << (64 - bitShift);
    r.limbs[i] = v;
  }
  return r;
}

constexpr Int Sar(const Int& x, unsigned n) {
  if (!x.IsNegative()) return Shr(x, n);
  if (n >= 256) return Int::Max();
  return ~Shr(~x, n);
}

constexpr int SCmp(const Int& a, const Int& b) {
  const bool na = a.IsNegative(), nb = b.IsNegative();
  if (na != nb) return na ? -1 : 1;
  const auto c = a <=> b;
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

constexpr std::pair<Int, bool> AddOverflow(const Int& x, const Int& y) {
  bool carry;
  const Int r = detail::addCarry(x, y, carry);
  return {r, carry};
}

constexpr std::pair<Int, bool> SubOverflow(const Int& x, const Int& y) {
  bool borrow;
  const Int r = detail::subBorrow(x, y, borrow);
  return {r, borrow};
}

constexpr std::pair<Int, bool> MulOverflow(const Int& x, const Int& y) {
  const std::array<std::uint64_t, 8> p = detail::umul(x, y);
  return {Int(p[3], p[2], p[1], p[0]), (p[4] | p[5] | p[6] | p[7]) != 0};
}

constexpr std::pair<Int, bool> MulDivOverflow(const Int& x, const Int& y, const Int& d) {
  if (d.IsZero() || x.IsZero() || y.IsZero()) return {Int(), false};
  const std::array<std::uint64_t, 8> p = detail::umul(x, y);
  const std::size_t plen = arith::significantLimbs(p.data(), 8);
  const std::size_t dlen = arith::significantLimbs(d.limbs.data(), 4);
  if (plen < dlen) return {Int(), false};
  std::uint64_t q[8] = {};
  std::uint64_t r[4] = {};
  if (plen == 1) {
    q[0] = p[0] / d[0];
  } else {
    arith::udivrem(q, r, p.data(), plen, d.limbs.data(), dlen);
  }
  return {Int(q[3], q[2], q[1], q[0]), (q[4] | q[5] | q[6] | q[7]) != 0};
}

}  // namespace ostrim::u256
