/*
 * Converts bytes to padded Base64 and back, and wraps both directions as the JSON form of
 * Base64Bytes. Encoding and decoding share one alphabet, from which the reverse table is built at
 * compile time. UnmarshalJSON first settles null and wrong JSON kinds, then unquotes the string,
 * decodes it and stores the result last, so a failure at any step leaves the old bytes alone.
 */
#include "types/base64_bytes.h"

#include <array>

#include "base/format.h"
#include "base/json.h"
#include "base/json_decode.h"

namespace ostrim::types {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> decodeTable() {
  std::array<int, 256> t{};
  // -1 marks characters outside the alphabet, '=' and line breaks among them; the decoder sorts
  // those out after the digit test.
  for (int& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}

constexpr std::array<int, 256> kDecode = decodeTable();

Error corrupt(std::size_t at) {
  return NewError(Sprintf("illegal base64 data at input byte %d", at));
}

bool isNewline(char c) { return c == '\n' || c == '\r'; }

}  // namespace

std::string Base64Encode(std::span<const std::uint8_t> b) {
  std::string out;
  out.reserve((b.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= b.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{b[i]} << 16) | (std::uint32_t{b[i + 1]} << 8) | b[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const std::size_t rest = b.size() - i;
  if (rest > 0) {
    // One or two bytes remain and the missing ones count as zero bits. The single byte 0x66 gives
    // the digits 25 and 32, so the text is "Zg==".
    std::uint32_t v = std::uint32_t{b[i]} << 16;
    if (rest == 2) v |= std::uint32_t{b[i + 1]} << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// Quantum by quantum, with the offsets Go's decoder reports: a short final quantum needs its
// padding, and nothing but line breaks may follow the padding.
Result<std::vector<std::uint8_t>> Base64Decode(std::string_view src) {
  std::vector<std::uint8_t> out;
  out.reserve(src.size() / 4 * 3);
  std::size_t si = 0;
  while (si < src.size()) {
    // Digits that never arrive stay zero, so a short final quantum can go through the same
    // assembly below.
    std::array<int, 4> q{};
    std::size_t j = 0;
    // Digits in this quantum; it yields one byte fewer, or nothing when it is 0.
    std::size_t dlen = 4;
    bool end = false;
    while (j < 4) {
      if (si == src.size()) {
        // Input that ends between quanta is complete, even if line breaks came last.
        if (j == 0) {
          dlen = 0;
          end = true;
          break;
        }
        // j counts digits only, so without line breaks this is the quantum's start: "QUJDR" fails
        // at 5 - 1 = 4.
        return std::unexpected(corrupt(si - j));
      }
      const char in = src[si++];
      // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
      const int v = kDecode[static_cast<unsigned char>(in)];
      if (v >= 0) {
        q[j++] = v;
        continue;
      }
      if (isNewline(in)) continue;
      if (in != '=') return std::unexpected(corrupt(si - 1));
      // Padding: allowed only after two or three digits, and "==" after two.
      if (j < 2) return std::unexpected(corrupt(si - 1));
      if (j == 2) {
        while (si < src.size() && isNewline(src[si])) ++si;
        // A lone '=' after two digits fails at the end of the input: "Zg=" reports offset 3.
        if (si == src.size()) return std::unexpected(corrupt(src.size()));
        if (src[si] != '=') return std::unexpected(corrupt(si - 1));
        ++si;
      }
      while (si < src.size() && isNewline(src[si])) ++si;
      if (si < src.size()) return std::unexpected(corrupt(si));
      dlen = j;
      end = true;
      break;
    }
    const std::uint32_t v = (static_cast<std::uint32_t>(q[0]) << 18) |
                            (static_cast<std::uint32_t>(q[1]) << 12) |
                            (static_cast<std::uint32_t>(q[2]) << 6) | static_cast<std::uint32_t>(q[3]);
    // For "Zg==" v is 0x660000 and dlen is 2, so only 0x66 is written.
    if (dlen >= 2) out.push_back(static_cast<std::uint8_t>(v >> 16));
    if (dlen >= 3) out.push_back(static_cast<std::uint8_t>(v >> 8));
    if (dlen >= 4) out.push_back(static_cast<std::uint8_t>(v));
    if (end) break;
  }
  return out;
}

Result<std::string> Base64Bytes::MarshalJSON() const {
  std::string out;
  AppendJsonString(out, Base64Encode(*this));
  return out;
}

Error Base64Bytes::UnmarshalJSON(std::string_view raw) {
  if (raw == "null") {
    clear();
    return {};
  }
  // The first character alone decides the kind named in the error; whatever is not an object,
  // array or bool is called a number.
  if (raw.empty() || raw.front() != '"') {
    std::string kind = "number";
    if (!raw.empty() && raw.front() == '{') kind = "object";
    else if (!raw.empty() && raw.front() == '[') kind = "array";
    else if (!raw.empty() && (raw.front() == 't' || raw.front() == 'f')) kind = "bool";
    return NewJsonUnmarshalTypeError(kind, "[]uint8");
  }
  std::string text;
  if (Error err = JsonUnmarshal(raw, text)) return err;
  Result<std::vector<std::uint8_t>> b = Base64Decode(text);
  if (!b) return b.error();
  assign(b->begin(), b->end());
  return {};
}

}  // namespace ostrim::types
