/*
 * Implements the text, JSON, database and formatted-print forms of the fixed-size byte types once,
 * over spans, so the class template only passes in its bytes and its names. Hex and JSON decoding
 * is delegated to hexutility, while scanning and verb handling are done here.
 */
#include "common/fixed_bytes.h"

#include <cctype>

#include "base/format.h"
#include "common/hexutility/hex.h"

namespace ostrim::common {

std::string_view scanSourceTypeName(const ScanSource& src) {
  // Indexed by the variant's active alternative, so the names must keep the order of the types in
  // ScanSource.
  static constexpr std::string_view kNames[] = {"<nil>", "int64", "float64", "bool", "[]uint8",
                                                "string"};
  return kNames[src.index()];
}

namespace fixed_detail {

std::string hexText(std::span<const std::uint8_t> b) {
  std::string out;
  out.reserve(2 + 2 * b.size());
  out.append("0x");
  hexutility::appendHexDigits(out, b);
  return out;
}

std::string terminalText(std::span<const std::uint8_t> b) {
  std::string out;
  out.reserve(6 + 3 + 6);
  // Needs at least three bytes in b; TerminalString comes here only when N is above 6.
  hexutility::appendHexDigits(out, b.first(3));
  out.append("\xe2\x80\xa6");  // U+2026 HORIZONTAL ELLIPSIS
  hexutility::appendHexDigits(out, b.last(3));
  return out;
}

Error unmarshalText(std::string_view typeName, std::string_view text, std::span<std::uint8_t> out) {
  return hexutility::UnmarshalFixedText(typeName, text, out);
}

Error unmarshalJSON(std::string_view typeName, std::string_view input, std::span<std::uint8_t> out) {
  return hexutility::UnmarshalFixedJSON(typeName, input, out);
}

Error scan(std::string_view typeName, const ScanSource& src, std::span<std::uint8_t> out) {
  // Only the byte-vector kind is accepted; a string is refused even when its length would fit.
  const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&src);
  if (!bytes) {
    return NewError(Sprintf("can't scan %s into %s", scanSourceTypeName(src), typeName));
  }
  // Guards the copy below, which would write past out if the vector were longer. Both error
  // returns leave out untouched.
  if (bytes->size() != out.size()) {
    return NewError(Sprintf("can't scan []byte of len %d into %s, want %d", bytes->size(),
                            typeName, out.size()));
  }
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return {};
}

// For an Address, display carries the checksum case, whereas 'x', 'X', 'd' and the fallback work
// from the raw bytes.
void format(FmtState& s, std::span<const std::uint8_t> b, const std::string& display,
            std::string_view badVerbWord) {
  switch (s.verb()) {
    case 'x':
    case 'X': {
      std::string text;
      text.reserve(2 + 2 * b.size());
      if (s.spec.sharp) text.append("0x");
      hexutility::appendHexDigits(text, b);
      if (s.verb() == 'X') {
        // The prefix is already in text, so it is upper-cased too: the byte ab under "%#X" becomes
        // "0XAB".
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      s.write(text);
      return;
    }
    case 'v':
    case 's':
      s.write(display);
      return;
    case 'q':
      s.write("\"");
      s.write(display);
      s.write("\"");
      return;
    // Decimal byte values in brackets: bytes 01 02 ff print as "[1 2 255]".
    case 'd': {
      std::string text = "[";
      for (std::size_t i = 0; i < b.size(); ++i) {
        if (i) text.push_back(' ');
        text.append(std::to_string(b[i]));
      }
      text.push_back(']');
      s.write(text);
      return;
    }
    // An unsupported verb still shows the value: 'o' on a Bytes4 of 01 02 03 04 writes
    // "%!o(hash=01020304)".
    default: {
      std::string text = "%!";
      text.push_back(s.verb());
      text.push_back('(');
      text.append(badVerbWord);
      text.push_back('=');
      hexutility::appendHexDigits(text, b);
      text.push_back(')');
      s.write(text);
    }
  }
}

}  // namespace fixed_detail

}  // namespace ostrim::common
