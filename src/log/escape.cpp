#include "log/formats.h"
#include "base/utf8.h"

namespace ostrim::log {

void appendEscaped(std::string& out, std::string_view s) {
  bool needsQuotes = false;
  bool needsEscape = false;
  // Every character that matters is ASCII, and no byte of a multi-byte (or invalid) sequence is,
  // so a byte scan decides as a scan by characters would.
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= ' ' || c == '=' || c == '"') needsQuotes = true;
    if (c == '\\' || c == '"' || c == '\n' || c == '\r' || c == '\t') needsEscape = true;
  }
  if (!needsQuotes && !needsEscape) {
    out.append(s);
    return;
  }
  if (needsQuotes) out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '\\': out.append("\\\\"); break;
        case '"': out.append("\\\""); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default: out.push_back(static_cast<char>(c));
      }
      ++i;
      continue;
    }
    const std::size_t n = utf8::SequenceLength(s, i);
    if (n == 0) {
      out.append(utf8::ReplacementChar);
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  if (needsQuotes) out.push_back('"');
}

std::string escapeString(std::string_view s) {
  std::string out;
  appendEscaped(out, s);
  return out;
}

}  // namespace ostrim::log
