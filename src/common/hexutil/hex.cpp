/*
 * Converts between 0x-prefixed hex text and bytes or integers, answering malformed input with
 * hexutil's shared error values. The readers test for defects in a fixed order, which decides the
 * error reported for a text with several. Digit values and byte output come from hexutility.
 * Calling init builds the errors and the limb width early, though each is also made on first use.
 */
#include "common/hexutil/hex.h"

#include "base/fatal.h"
#include "base/format.h"
#include "common/hexutil/errors.h"
#include "common/hexutility/hex.h"

namespace ostrim::hexutil {

using hexutility::hasHexPrefix;
using hexutility::hexDigitValue;

namespace {

constexpr char kDigits[] = "0123456789abcdef";

}  // namespace

Result<std::vector<std::uint8_t>> Decode(std::string_view text) {
  if (text.empty()) return std::unexpected(ErrHexEmptyString());
  if (!hasHexPrefix(text)) return std::unexpected(ErrHexMissingPrefix());
  const std::string_view raw = text.substr(2);
  // Digits are checked before parity, so "0xabg" is a syntax error although its length is odd too.
  // The decoding loop can then combine digits without testing for -1.
  for (const char c : raw) {
    if (hexDigitValue(c) < 0) return std::unexpected(ErrHexSyntax());
  }
  if (raw.size() % 2 != 0) return std::unexpected(ErrHexOddLength());
  std::vector<std::uint8_t> out(raw.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(hexDigitValue(raw[2 * i]) << 4 | hexDigitValue(raw[2 * i + 1]));
  }
  return out;
}

Result<std::uint64_t> DecodeUint64(std::string_view text) {
  if (text.empty()) return std::unexpected(ErrHexEmptyString());
  if (!hasHexPrefix(text)) return std::unexpected(ErrHexMissingPrefix());
  const std::string_view raw = text.substr(2);
  if (raw.empty()) return std::unexpected(ErrHexEmptyNumber());
  if (raw.size() > 1 && raw[0] == '0') return std::unexpected(ErrHexLeadingZero());
  std::uint64_t v = 0;
  for (const char c : raw) {
    const int d = hexDigitValue(c);
    if (d < 0) return std::unexpected(ErrHexSyntax());
    // Set bits among the top four mean that sixteen digits are already in, and another shift would
    // push them out. As the first digit is not zero, a valid seventeenth digit is sure to be
    // caught here, while a non-hex one has already been reported as a syntax error.
    if (v >> 60) return std::unexpected(ErrHexUint64Range());
    v = v << 4 | static_cast<std::uint64_t>(d);
  }
  return v;
}

std::string Encode(std::span<const std::uint8_t> b) {
  std::string out;
  out.reserve(2 + 2 * b.size());
  out.append("0x");
  hexutility::appendHexDigits(out, b);
  return out;
}

std::string EncodeUint64(std::uint64_t v) {
  std::string out;
  out.reserve(10);
  out.append("0x");
  // Skips zero digits from the top but stops at shift 0, so zero still prints one digit; 0x1f0
  // starts at shift 8.
  int shift = 60;
  while (shift > 0 && ((v >> shift) & 0xf) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) out.push_back(kDigits[(v >> shift) & 0xf]);
  return out;
}

std::string EncodeBig(const math::BigInt& v) {
  const int sign = v.Sign();
  if (sign == 0) return "0x0";
  // The minus sign goes before the prefix, so the digits come from the absolute value: -255
  // becomes "-0xff".
  const std::string digits = v.Abs().Text(16);
  return (sign > 0 ? "0x" : "-0x") + digits;
}

Error UnmarshalFixedUnprefixedText(std::string_view typeName, std::string_view input,
                                   std::span<std::uint8_t> out) {
  std::string_view raw = input;
  if (hasHexPrefix(raw)) raw.remove_prefix(2);
  if (!input.empty() && raw.size() % 2 != 0) return ErrHexOddLength();
  // Parity was tested first, so an odd count is reported as such even when the length is also
  // wrong.
  if (raw.size() != out.size() * 2) {
    return NewError(Sprintf("hex string has length %d, want %d for %s", raw.size(),
                            out.size() * 2, typeName));
  }
  // This pass finishes before the first write, so a bad last digit still leaves out untouched.
  for (const char c : raw) {
    if (hexDigitValue(c) < 0) return ErrHexSyntax();
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(hexDigitValue(raw[2 * i]) << 4 | hexDigitValue(raw[2 * i + 1]));
  }
  return {};
}

int hexDigitsPerWord() {
  // Counted from the big-integer type itself rather than assumed: 40 bits fill one 64-bit limb
  // or two 32-bit limbs.
  static const int digits = [] {
    const std::optional<math::BigInt> probe = math::BigInt::FromString("FFFFFFFFFF", 16);
    const std::size_t limbs = probe ? mpz_size(probe->get()) : 0;
    if (limbs == 1) return 16;
    if (limbs == 2) return 8;
    fatal("weird big.Word size");
  }();
  return digits;
}

void init() {
  (void)ErrHexEmptyString();
  (void)ErrHexSyntax();
  (void)ErrHexMissingPrefix();
  (void)ErrHexOddLength();
  (void)ErrHexEmptyNumber();
  (void)ErrHexLeadingZero();
  (void)ErrHexUint64Range();
  (void)ErrHexUintRange();
  (void)ErrHexBig256Range();
  (void)hexDigitsPerWord();
}

}  // namespace ostrim::hexutil
