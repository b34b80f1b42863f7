/*
 * Gives a byte vector its hex text, JSON and formatted forms. Decoding fills a scratch vector that
 * replaces the contents at the end, so failed input leaves the old bytes in place. The JSON reader
 * strips the quotes and hands the rest to the text reader.
 */
#include "common/hexutility/bytes.h"

#include "base/format.h"

#include "common/hexutility/errors.h"
#include "common/hexutility/hex.h"

namespace ostrim::hexutility {

std::string Bytes::MarshalText() const {
  std::string out;
  out.reserve(2 + 2 * size());
  out.append("0x");
  appendHexDigits(out, *this);
  return out;
}

Error Bytes::UnmarshalText(std::string_view text) {
  if (text.empty()) {
    clear();
    return {};
  }
  if (!hasHexPrefix(text)) return ErrHexMissingPrefix();
  const std::string_view raw = text.substr(2);
  if (raw.size() % 2 != 0) return ErrHexOddLength();
  std::vector<std::uint8_t> dec(raw.size() / 2);
  for (std::size_t i = 0; i < dec.size(); ++i) {
    const int h = hexDigitValue(raw[2 * i]);
    // The two halves are checked in text order, so the error names the leftmost bad character:
    // "0x1g" reports the g.
    if (h < 0) return MakeError<InvalidByteError>(static_cast<std::uint8_t>(raw[2 * i]));
    const int l = hexDigitValue(raw[2 * i + 1]);
    if (l < 0) return MakeError<InvalidByteError>(static_cast<std::uint8_t>(raw[2 * i + 1]));
    dec[i] = static_cast<std::uint8_t>(h << 4 | l);
  }
  static_cast<std::vector<std::uint8_t>&>(*this) = std::move(dec);
  return {};
}

Error Bytes::UnmarshalJSON(std::string_view input) {
  if (!isString(input)) return errNonString(goTypeName());
  // Prefix and odd-length errors become JSON type errors here, while an InvalidByteError is not a
  // DecError and passes through as it is.
  return wrapTypeError(UnmarshalText(input.substr(1, input.size() - 2)), goTypeName());
}

void goFormat(FmtState& s, const Bytes& b) {
  switch (s.verb()) {
    case 'v':
      if (s.spec.sharpV) {
        std::string text(Bytes::goTypeName());
        text.push_back('{');
        for (std::size_t i = 0; i < b.size(); ++i) {
          if (i) text.append(", ");
          // The elements are not zero-padded: bytes 1 and 171 print as hexutility.Bytes{0x1,
          // 0xab}.
          text.append(Sprintf("%#x", b[i]));
        }
        text.push_back('}');
        s.write(text);
        return;
      }
      [[fallthrough]];
    case 's': case 'q': case 'x': case 'X':
      s.formatString(b.String());
      return;
    default:
      s.formatBytes(b);
  }
}

}  // namespace ostrim::hexutility
