/*
 * Reads and writes hex quantities for Big, Uint64 and Uint as text, JSON and formatted output. The
 * text readers go through checkNumberText, which strips the prefix and rejects malformed starts,
 * then build the number in local storage and assign the member only after the last check. The JSON
 * readers remove the quotes and call the text readers, so both forms follow the same number rules.
 */
#include "common/hexutil/numbers.h"

#include <array>

#include "base/format.h"
#include "base/json_decode.h"
#include "common/hexutil/errors.h"
#include "common/hexutil/hex.h"
#include "common/hexutility/hex.h"

namespace ostrim::hexutil {

using hexutility::hexDigitValue;

namespace {

// The checks shared by the quantity readers. Sets raw to the digits; empty raw with no error
// means the text was empty.
Error checkNumberText(std::string_view text, std::string_view& raw) {
  raw = {};
  if (text.empty()) return {};
  if (!hexutility::hasHexPrefix(text)) return ErrHexMissingPrefix();
  raw = text.substr(2);
  if (raw.empty()) return ErrHexEmptyNumber();
  if (raw.size() > 1 && raw[0] == '0') return ErrHexLeadingZero();
  return {};
}

Result<std::uint64_t> parseUint64Text(std::string_view text) {
  std::string_view raw;
  if (Error err = checkNumberText(text, raw)) return std::unexpected(err);
  // Sixteen digits fill 64 bits, so the shift below cannot lose any. The count is tested before
  // the digits, so an overlong text gives the range error even if it holds a non-hex character,
  // unlike in DecodeUint64.
  if (raw.size() > 16) return std::unexpected(ErrHexUint64Range());
  // Empty text arrives with no digits, so the loop is skipped and the result is 0.
  std::uint64_t v = 0;
  for (const char c : raw) {
    const int d = hexDigitValue(c);
    if (d < 0) return std::unexpected(ErrHexSyntax());
    v = v << 4 | static_cast<std::uint64_t>(d);
  }
  return v;
}

// The JSON rule shared by the number types: a string, whose content the text reader reads.
template <class T>
Error unmarshalJSON(T& target, std::string_view input) {
  if (!hexutility::isString(input)) {
    return NewJsonUnmarshalTypeError("non-string", std::string(T::goTypeName()));
  }
  // The string test guarantees two bytes, so size() - 2 cannot wrap. An empty JSON string
  // therefore reaches the text reader as empty text and reads as 0.
  return wrapTypeError(target.UnmarshalText(input.substr(1, input.size() - 2)), T::goTypeName());
}

void formatQuantity(FmtState& s, std::uint64_t v, const std::string& text) {
  switch (s.verb()) {
    case 'v':
      // %#v asks for Go syntax, which a String method does not give: the number's hex literal.
      if (s.spec.sharpV) break;
      [[fallthrough]];
    case 's': case 'q': case 'x': case 'X':
      s.formatString(text);
      return;
    default:
      break;
  }
  // Reached by %#v as well as by the verbs without a text form, such as %d.
  s.formatUint(v);
}

}  // namespace

std::string Big::MarshalText() const { return EncodeBig(v_); }

Error Big::UnmarshalText(std::string_view text) {
  std::string_view raw;
  if (Error err = checkNumberText(text, raw)) return err;
  if (raw.size() > 64) return ErrHexBig256Range();
  // Limbs straight from the text, least significant digits first.
  const std::size_t perWord = static_cast<std::size_t>(hexDigitsPerWord());
  // The 64 digits allowed above need four 64-bit limbs or eight 32-bit ones, so eight entries are
  // enough for either width.
  std::array<std::uint64_t, 8> words{};
  std::size_t count = 0;
  for (std::size_t end = raw.size(); end > 0; ++count) {
    // Cuts groups from the right: at 16 digits per limb, an 18-digit number puts its last 16 in
    // words[0] and its first 2 in words[1].
    const std::size_t start = end > perWord ? end - perWord : 0;
    std::uint64_t word = 0;
    for (std::size_t i = start; i < end; ++i) {
      const int d = hexDigitValue(raw[i]);
      if (d < 0) return ErrHexSyntax();
      word = word * 16 + static_cast<std::uint64_t>(d);
    }
    words[count] = word;
    end = start;
  }
  if (perWord == 16) {
    v_ = math::BigInt::FromLimbs(std::span<const std::uint64_t>(words.data(), count));
  } else {
    math::BigInt v;
    // Rebuilds from the highest limb down, so words {2, 1} give (1 << 32) + 2. The index is
    // compared before it is decremented, which ends the loop after entry 0 despite the unsigned
    // type.
    for (std::size_t i = count; i-- > 0;) v = v.Lsh(32) + math::BigInt::FromUint64(words[i]);
    v_ = std::move(v);
  }
  return {};
}

Error Big::UnmarshalJSON(std::string_view input) { return unmarshalJSON(*this, input); }

std::string Uint64::MarshalText() const { return EncodeUint64(v_); }

Error Uint64::UnmarshalText(std::string_view text) {
  const Result<std::uint64_t> v = parseUint64Text(text);
  if (!v) return v.error();
  v_ = *v;
  return {};
}

Error Uint64::UnmarshalJSON(std::string_view input) { return unmarshalJSON(*this, input); }

std::string Uint::MarshalText() const { return EncodeUint64(v_); }

Error Uint::UnmarshalText(std::string_view text) {
  const Result<std::uint64_t> v = parseUint64Text(text);
  // The shared parser reports overflow with the Uint64 error, which is exchanged here for Uint's
  // own; other errors pass through.
  if (!v) return v.error() == ErrHexUint64Range() ? ErrHexUintRange() : v.error();
  v_ = *v;
  return {};
}

Error Uint::UnmarshalJSON(std::string_view input) { return unmarshalJSON(*this, input); }

void goFormat(FmtState& s, const Uint64& v) { formatQuantity(s, v.value(), v.String()); }
void goFormat(FmtState& s, const Uint& v) { formatQuantity(s, v.value(), v.String()); }

}  // namespace ostrim::hexutil
