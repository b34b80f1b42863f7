/*
 * Wraps one GMP integer per object and gives it Go's big.Int arithmetic, conversions and
 * formatting. Arithmetic methods build their result in a fresh BigInt and return it by value,
 * while the compound operators write into the left operand. Constructors leave v_ initialised,
 * even after a move, so the destructor can clear it unconditionally. Division and ModExp pass
 * through requireNonZero first, and goFormat assembles padded text from Sign, Abs and Text.
 */
#include "common/math/bigint.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <utility>

#include "base/fatal.h"
#include "base/format.h"

namespace ostrim::math {

namespace {

// Letters past 'f' count too, so 'z' is 35 and base 36 works. 99 lies above every permitted base,
// so the caller's single comparison with base also rejects characters that are no digit at all.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

void requireNonZero(const BigInt& y) {
  // Go panics here; a zero divisor is a caller's bug that no input should reach.
  if (y.IsZero()) fatal("division by zero");
}

}  // namespace

BigInt::BigInt() { mpz_init(v_); }

BigInt::BigInt(std::int64_t v) {
  mpz_init(v_);
  if (v >= 0) {
    mpz_set_ui(v_, static_cast<unsigned long>(v));
  } else {
    // Negate in unsigned arithmetic so that INT64_MIN is exact.
    mpz_set_ui(v_, static_cast<unsigned long>(0 - static_cast<std::uint64_t>(v)));
    mpz_neg(v_, v_);
  }
}

BigInt BigInt::FromUint64(std::uint64_t v) {
  static_assert(sizeof(unsigned long) == 8, "64-bit unsigned long expected");
  BigInt r;
  mpz_set_ui(r.v_, static_cast<unsigned long>(v));
  return r;
}

BigInt BigInt::FromBytes(std::span<const std::uint8_t> b) {
  BigInt r;
  // Most significant byte first, one byte per word; an empty span skips the import and leaves r at
  // zero. {0x01, 0x00} gives 256.
  if (!b.empty()) mpz_import(r.v_, b.size(), 1, 1, 1, 0, b.data());
  return r;
}

BigInt BigInt::FromLimbs(std::span<const std::uint64_t> limbs) {
  BigInt r;
  // Order -1 means least significant limb first, and endian 0 means host byte order inside a limb,
  // so {0, 1} gives 2^64.
  if (!limbs.empty()) mpz_import(r.v_, limbs.size(), -1, sizeof(std::uint64_t), 0, 0, limbs.data());
  return r;
}

std::optional<BigInt> BigInt::FromString(std::string_view text, int base) {
  if (base < 2 || base > 36) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return std::nullopt;
  for (std::size_t j = i; j < text.size(); ++j) {
    if (digitValue(text[j]) >= base) return std::nullopt;
  }
  // mpz_set_str tolerates blanks, so it only ever sees text validated above.
  std::string digits(text.substr(i));
  BigInt r;
  // mpz_set_str does not accept a leading '+', so the sign was stripped above and a minus is
  // applied afterwards.
  if (mpz_set_str(r.v_, digits.c_str(), base) != 0) return std::nullopt;
  if (negative) mpz_neg(r.v_, r.v_);
  return r;
}

BigInt::BigInt(const BigInt& o) { mpz_init_set(v_, o.v_); }

// Initialising first and then swapping leaves o as a valid zero that can still be destroyed or
// assigned.
BigInt::BigInt(BigInt&& o) noexcept {
  mpz_init(v_);
  mpz_swap(v_, o.v_);
}

BigInt& BigInt::operator=(const BigInt& o) {
  if (this != &o) mpz_set(v_, o.v_);
  return *this;
}

// Swapping hands the old value to o, which releases it when destroyed; a self-move changes
// nothing.
BigInt& BigInt::operator=(BigInt&& o) noexcept {
  mpz_swap(v_, o.v_);
  return *this;
}

BigInt::~BigInt() { mpz_clear(v_); }

int BigInt::Sign() const { return mpz_sgn(v_); }

// mpz_sizeinbase reports 1 for zero, hence the special case. Base 2 is exact: 255 gives 8 and 256
// gives 9.
std::size_t BigInt::BitLen() const { return IsZero() ? 0 : mpz_sizeinbase(v_, 2); }

bool BigInt::IsUint64() const { return Sign() >= 0 && BitLen() <= 64; }

bool BigInt::IsInt64() const { return mpz_fits_slong_p(v_) != 0; }

std::uint64_t BigInt::Uint64() const { return Limb(0); }

// Negating the low limb in unsigned arithmetic wraps modulo 2^64: -5 has limb 5, and 0 - 5 read
// back as signed is -5. Wider values lose their upper limbs, so ask IsInt64 first where that
// matters.
std::int64_t BigInt::Int64() const {
  const std::uint64_t low = Limb(0);
  return static_cast<std::int64_t>(Sign() < 0 ? 0 - low : low);
}

std::size_t BigInt::LimbCount() const { return mpz_size(v_); }

std::uint64_t BigInt::Limb(std::size_t i) const {
  return i < mpz_size(v_) ? static_cast<std::uint64_t>(mpz_getlimbn(v_, static_cast<mp_size_t>(i)))
                          : 0;
}

std::vector<std::uint8_t> BigInt::Bytes() const {
  std::vector<std::uint8_t> out((BitLen() + 7) / 8);
  if (!out.empty()) {
    std::size_t written = 0;
    mpz_export(out.data(), &written, 1, 1, 1, 0, v_);
    out.resize(written);
  }
  return out;
}

// The size check comes before the fill so that a failed call leaves out as it was. 256 into four
// bytes has n = 2 and lands at offset 2, giving 00 00 01 00. The sign is dropped.
bool BigInt::FillBytes(std::span<std::uint8_t> out) const {
  const std::size_t n = (BitLen() + 7) / 8;
  if (n > out.size()) return false;
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  if (n) {
    std::size_t written = 0;
    mpz_export(out.data() + (out.size() - n), &written, 1, 1, 1, 0, v_);
  }
  return true;
}

std::string BigInt::Text(int base) const {
  if (base < 2 || base > 36) return "<invalid base>";
  // Two extra characters hold a minus sign and the terminating NUL. mpz_sizeinbase may be one too
  // high for bases that are not powers of two, so the string is cut at the NUL afterwards.
  std::string s(mpz_sizeinbase(v_, base) + 2, '\0');
  mpz_get_str(s.data(), base, v_);
  s.resize(std::char_traits<char>::length(s.c_str()));
  return s;
}

BigInt BigInt::Abs() const {
  BigInt r;
  mpz_abs(r.v_, v_);
  return r;
}

BigInt BigInt::Neg() const {
  BigInt r;
  mpz_neg(r.v_, v_);
  return r;
}

int BigInt::Cmp(const BigInt& o) const {
  const int c = mpz_cmp(v_, o.v_);
  return (c > 0) - (c < 0);
}

int BigInt::CmpAbs(const BigInt& o) const {
  const int c = mpz_cmpabs(v_, o.v_);
  return (c > 0) - (c < 0);
}

BigInt BigInt::Quo(const BigInt& y) const {
  requireNonZero(y);
  BigInt r;
  mpz_tdiv_q(r.v_, v_, y.v_);
  return r;
}

BigInt BigInt::Rem(const BigInt& y) const {
  requireNonZero(y);
  BigInt r;
  mpz_tdiv_r(r.v_, v_, y.v_);
  return r;
}

BigInt BigInt::Mod(const BigInt& y) const {
  requireNonZero(y);
  BigInt r;
  mpz_mod(r.v_, v_, y.v_);  // always in [0, |y|)
  return r;
}

BigInt BigInt::Div(const BigInt& y) const {
  requireNonZero(y);
  // q = (x - m) / y is exact once the Euclidean remainder is taken off.
  BigInt r;
  // For -7 and 2 the remainder is 1, then -7 - 1 = -8 and -8 / 2 = -4, whereas Quo gives -3.
  // mpz_divexact is correct only for exact multiples, so the subtraction must come first.
  mpz_mod(r.v_, v_, y.v_);
  mpz_sub(r.v_, v_, r.v_);
  mpz_divexact(r.v_, r.v_, y.v_);
  return r;
}

BigInt BigInt::Lsh(std::size_t n) const {
  BigInt r;
  mpz_mul_2exp(r.v_, v_, n);
  return r;
}

BigInt BigInt::Rsh(std::size_t n) const {
  BigInt r;
  // Floor division makes -5 shifted right by 1 equal -3, not -2.
  mpz_fdiv_q_2exp(r.v_, v_, n);
  return r;
}

BigInt BigInt::Pow(std::uint64_t e) const {
  BigInt r;
  mpz_pow_ui(r.v_, v_, static_cast<unsigned long>(e));
  return r;
}

BigInt BigInt::ModExp(const BigInt& e, const BigInt& m) const {
  requireNonZero(m);
  // Given a negative exponent, mpz_powm would look for a modular inverse, which need not exist.
  if (e.Sign() < 0) fatal("BigInt::ModExp: negative exponent");
  BigInt r;
  mpz_powm(r.v_, v_, e.v_, m.v_);
  return r;
}

BigInt BigInt::And(const BigInt& o) const {
  BigInt r;
  mpz_and(r.v_, v_, o.v_);
  return r;
}

BigInt BigInt::Or(const BigInt& o) const {
  BigInt r;
  mpz_ior(r.v_, v_, o.v_);
  return r;
}

BigInt BigInt::Xor(const BigInt& o) const {
  BigInt r;
  mpz_xor(r.v_, v_, o.v_);
  return r;
}

bool BigInt::Bit(std::size_t i) const { return mpz_tstbit(v_, i) != 0; }

BigInt operator+(const BigInt& a, const BigInt& b) {
  BigInt r;
  mpz_add(r.v_, a.v_, b.v_);
  return r;
}

BigInt operator-(const BigInt& a, const BigInt& b) {
  BigInt r;
  mpz_sub(r.v_, a.v_, b.v_);
  return r;
}

BigInt operator*(const BigInt& a, const BigInt& b) {
  BigInt r;
  mpz_mul(r.v_, a.v_, b.v_);
  return r;
}

BigInt& BigInt::operator+=(const BigInt& b) {
  mpz_add(v_, v_, b.v_);
  return *this;
}

BigInt& BigInt::operator-=(const BigInt& b) {
  mpz_sub(v_, v_, b.v_);
  return *this;
}

BigInt& BigInt::operator*=(const BigInt& b) {
  mpz_mul(v_, v_, b.v_);
  return *this;
}

// Lays the text out as left spaces, sign, prefix, zeros, digits, right spaces. Digits come from
// the absolute value, so padding zeros can go between sign and digits: %08d of -42 has length 3
// and d = 5, giving -0000042.
void goFormat(FmtState& s, const BigInt& v) {
  int base = 10;
  std::string_view prefix;
  // %+v and %#v keep their flags apart from '+' and '#', but a Formatter asking for the flag
  // sees either.
  const bool plus = s.spec.plus || s.spec.plusV;
  const bool sharp = s.spec.sharp || s.spec.sharpV;
  switch (s.verb()) {
    case 'd': case 'v': case 's': base = 10; break;
    case 'b': base = 2; if (sharp) prefix = "0b"; break;
    case 'o': base = 8; if (sharp) prefix = "0"; break;
    case 'O': base = 8; prefix = "0o"; break;
    case 'x': base = 16; if (sharp) prefix = "0x"; break;
    case 'X': base = 16; if (sharp) prefix = "0X"; break;
    default: {
      // Go's rendering of an unsupported verb for a *big.Int.
      s.write("%!");
      s.write(std::string_view(&s.spec.verb, 1));
      s.write("(big.Int=");
      s.write(v.Text(10));
      s.write(")");
      return;
    }
  }
  std::string_view sign;
  if (v.Sign() < 0) sign = "-";
  else if (plus) sign = "+";
  else if (s.spec.space) sign = " ";

  std::string digits = v.Abs().Text(base);
  if (s.verb() == 'X') {
    for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  std::size_t zeros = 0;
  const bool precisionSet = s.spec.precision >= 0;
  if (precisionSet) {
    const auto precision = static_cast<std::size_t>(s.spec.precision);
    if (digits.size() < precision) {
      zeros = precision - digits.size();
    } else if (digits == "0" && precision == 0) {
      return;  // Go prints nothing for a zero value at precision zero
    }
  }
  std::size_t length = sign.size() + prefix.size() + zeros + digits.size();
  std::string out;
  std::size_t leftSpaces = 0, rightSpaces = 0;
  if (s.spec.width >= 0 && length < static_cast<std::size_t>(s.spec.width)) {
    const std::size_t d = static_cast<std::size_t>(s.spec.width) - length;
    // Minus wins over the zero flag, and an explicit precision turns zero padding off, leaving
    // blanks on the left.
    if (s.spec.minus) rightSpaces = d;
    else if (s.spec.zero && !precisionSet) zeros += d;
    else leftSpaces = d;
  }
  out.append(leftSpaces, ' ');
  out.append(sign);
  out.append(prefix);
  out.append(zeros, '0');
  out.append(digits);
  out.append(rightSpaces, ' ');
  s.write(out);
}

}  // namespace ostrim::math
