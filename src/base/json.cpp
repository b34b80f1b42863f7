/*
 * Builds compact JSON by appending to a caller's string, with the escapes and number forms of Go's
 * encoding/json. Each value method first calls separate(), which decides from a stack of open
 * scopes and a pending-key flag whether a comma is due, and then appends its own text. Nesting is
 * not checked, so callers must pair each begin with its end and follow each key with one value. A
 * float that is not finite is written as null and its error kept, so error() is worth reading once
 * the document is done.
 */
#include "base/json.h"

#include <charconv>
#include <cmath>

#include "base/format.h"
#include "base/utf8.h"

namespace ostrim {
namespace {

constexpr char kHex[] = "0123456789abcdef";


}  // namespace

Error JsonUnsupportedValue(double v) {
  return NewError("json: unsupported value: " + Sprintf("%v", v));
}

void AppendJsonString(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b >= 0x20 && b != '"' && b != '\\' && b != '<' && b != '>' && b != '&') {
        ++i;
        continue;
      }
      out.append(s.substr(start, i - start));
      switch (b) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
          out.append("\\u00");
          out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 0xF]);
      }
      start = ++i;
      continue;
    }
    const auto [rune, n] = utf8::DecodeRune(s, i);
    // The length tells a bad byte from a real U+FFFD in the text, which takes three bytes and is
    // copied as it stands.
    if (rune == utf8::RuneError && n == 1) {
      out.append(s.substr(start, i - start));
      out.append("\\ufffd");
      start = ++i;
      continue;
    }
    if (rune == 0x2028 || rune == 0x2029) {
      // Valid JSON, but they end lines in JavaScript.
      out.append(s.substr(start, i - start));
      out.append(rune == 0x2028 ? "\\u2028" : "\\u2029");
      start = i + n;
    }
    i += n;
  }
  out.append(s.substr(start));
  out.push_back('"');
}

void AppendJsonFloat(std::string& out, double v, int bits) {
  // Like %g with other cut-offs (ES6 number to string), judged at the float's own size.
  const double a = std::fabs(v);
  bool exponent = false;
  if (a != 0) {
    if (bits == 32) {
      // Compared as a float because 1e-6f widened to double is about 9.99999997e-07, which would
      // fall under the double cut-off and wrongly get an exponent.
      const float fa = static_cast<float>(a);
      exponent = fa < 1e-6f || fa >= 1e21f;
    } else {
      exponent = a < 1e-6 || a >= 1e21;
    }
  }
  std::string text = FormatFloat(v, exponent ? 'e' : 'f', -1, bits);
  const std::size_t n = text.size();
  if (exponent && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
    // Go writes e-7, not e-07.
    text.erase(n - 2, 1);
  }
  out.append(text);
}

void JsonWriter::separate() {
  // The comma, if one was due, went in before the key, so the value after it takes none.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!firstInScope_.empty()) {
    if (!firstInScope_.back()) out_.push_back(',');
    firstInScope_.back() = false;
  }
}

void JsonWriter::beginObject() {
  separate();
  out_.push_back('{');
  // Pushed after separate(), which must see the enclosing scope's flag and not the new one.
  firstInScope_.push_back(true);
}

void JsonWriter::endObject() {
  out_.push_back('}');
  firstInScope_.pop_back();
}

void JsonWriter::beginArray() {
  separate();
  out_.push_back('[');
  firstInScope_.push_back(true);
}

void JsonWriter::endArray() {
  out_.push_back(']');
  firstInScope_.pop_back();
}

void JsonWriter::key(std::string_view k) {
  separate();
  AppendJsonString(out_, k);
  out_.push_back(':');
  afterKey_ = true;
}

void JsonWriter::string(std::string_view s) {
  separate();
  AppendJsonString(out_, s);
}

void JsonWriter::boolean(bool b) {
  separate();
  out_.append(b ? "true" : "false");
}

void JsonWriter::null() {
  separate();
  out_.append("null");
}

void JsonWriter::integer(std::int64_t v) {
  separate();
  // The longest value, -9223372036854775808, has 20 characters, so to_chars cannot run out of
  // room.
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void JsonWriter::unsignedInteger(std::uint64_t v) {
  separate();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void JsonWriter::number(double v, int bits) {
  if (!std::isfinite(v)) {
    if (!err_) err_ = JsonUnsupportedValue(v);
    // Keep the document well-formed for callers that ignore the error.
    separate();
    out_.append("null");
    return;
  }
  separate();
  AppendJsonFloat(out_, v, bits);
}

void JsonWriter::raw(std::string_view json) {
  separate();
  out_.append(json);
}

}  // namespace ostrim
