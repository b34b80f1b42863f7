/*
 * Turns hex text into bytes, leniently or strictly, and writes bytes as lower-case digits. FromHex
 * and MustDecodeHex share prepare but differ on a bad digit: the first keeps what it decoded
 * before it, the second ends the process. The fixed-length readers fill a caller's buffer and
 * return errors, with the JSON one unquoting its input and calling the text one.
 */
#include "common/hexutility/hex.h"

#include "base/fatal.h"
#include "base/format.h"
#include "common/hexutility/errors.h"

namespace ostrim::hexutility {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

// The text with one prefix dropped and an odd count completed, as FromHex prepares it.
std::string prepare(std::string_view text) {
  if (hasHexPrefix(text)) text.remove_prefix(2);
  std::string s;
  s.reserve(text.size() + 1);
  // The zero goes in front to keep the numeric value: "0xabc" becomes "0abc" and decodes to 0x0a,
  // 0xbc.
  if (text.size() % 2 == 1) s.push_back('0');
  s.append(text);
  return s;
}

}  // namespace

std::vector<std::uint8_t> Hex2Bytes(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  // Written as i + 1 < size() because size() - 1 would wrap on empty text.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const int h = hexDigitValue(text[i]);
    const int l = hexDigitValue(text[i + 1]);
    // A pair with one good digit is dropped whole, so "12g4" yields just 0x12.
    if (h < 0 || l < 0) break;
    out.push_back(static_cast<std::uint8_t>(h << 4 | l));
  }
  return out;
}

std::vector<std::uint8_t> FromHex(std::string_view text) { return Hex2Bytes(prepare(text)); }

std::vector<std::uint8_t> MustDecodeHex(std::string_view text) {
  const std::string s = prepare(text);
  std::vector<std::uint8_t> out;
  out.reserve(s.size() / 2);
  // The count is even after prepare, so s[i + 1] exists for each pair.
  for (std::size_t i = 0; i < s.size(); i += 2) {
    for (std::size_t j = i; j < i + 2; ++j) {
      if (hexDigitValue(s[j]) < 0) {
        fatal(InvalidByteError(static_cast<std::uint8_t>(s[j])).message());
      }
    }
    out.push_back(static_cast<std::uint8_t>(hexDigitValue(s[i]) << 4 | hexDigitValue(s[i + 1])));
  }
  return out;
}

Error UnmarshalFixedText(std::string_view typeName, std::string_view input,
                         std::span<std::uint8_t> out) {
  std::string_view raw = input;
  if (!input.empty()) {
    if (!hasHexPrefix(input)) return ErrHexMissingPrefix();
    raw = input.substr(2);
    if (raw.size() % 2 != 0) return ErrHexOddLength();
  }
  // Empty text skipped the prefix check and fails here with zero digits, unless out is empty as
  // well.
  if (raw.size() != out.size() * 2) {
    return NewError(Sprintf("hex string has length %d, want %d for %s", raw.size(),
                            out.size() * 2, typeName));
  }
  for (const char c : raw) {
    if (hexDigitValue(c) < 0) return ErrHexSyntax();
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(hexDigitValue(raw[2 * i]) << 4 | hexDigitValue(raw[2 * i + 1]));
  }
  return {};
}

bool isString(std::string_view input) {
  // The size test guards front() and back(), and keeps a lone quote from counting as both ends.
  return input.size() >= 2 && input.front() == '"' && input.back() == '"';
}

Error UnmarshalFixedJSON(std::string_view typeName, std::string_view input,
                         std::span<std::uint8_t> out) {
  if (!isString(input)) return errNonString(typeName);
  return wrapTypeError(UnmarshalFixedText(typeName, input.substr(1, input.size() - 2), out),
                       typeName);
}

void appendHexDigits(std::string& out, std::span<const std::uint8_t> b) {
  const std::size_t start = out.size();
  out.resize(start + 2 * b.size());
  // Taken after the resize, which may move the buffer; text already in out, such as a prefix,
  // stays in front of start.
  char* p = out.data() + start;
  for (const std::uint8_t v : b) {
    *p++ = kDigits[v >> 4];
    *p++ = kDigits[v & 0xf];
  }
}

}  // namespace ostrim::hexutility
