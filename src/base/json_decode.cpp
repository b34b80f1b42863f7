/*
 * Checks JSON text and then walks it, with the results and error wording of Go's encoding/json.
 * checkValid comes first: it replaces numbers and string parts that nlohmann's parser would refuse
 * but Go accepts, in copies of the same length, and runs a SAX handler that counts depth and words
 * the syntax errors. Decoder then moves one position, pos_, through the text without syntax
 * checks, so it depends on that pass. Callers pull keys and elements one at a time and must
 * consume each value before asking for the next. Type errors take their path from a stack of field
 * names.
 */
#include "base/json_decode.h"

#include "base/charconv.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "base/format.h"
#include "base/utf8.h"

namespace ostrim {

std::string JsonUnmarshalTypeError::message() const {
  // Either name being set selects the field wording: value string, structName Node, field
  // addr.port and type int give "json: cannot unmarshal string into Go struct field Node.addr.port
  // of type int".
  if (!structName.empty() || !field.empty()) {
    return "json: cannot unmarshal " + value + " into Go struct field " + structName + "." +
           field + " of type " + type;
  }
  return "json: cannot unmarshal " + value + " into Go value of type " + type;
}

const Error& ErrJsonMaxDepth() {
  static const Error err = NewError("exceeded max depth");
  return err;
}

Error NewJsonUnmarshalTypeError(std::string value, std::string type) {
  return MakeError<JsonUnmarshalTypeError>(std::move(value), std::move(type));
}

namespace json_detail {

// Makes a Go-like package.Type name from a compiler's function signature, the innermost namespace
// serving as the package. "[with T = ns::sub::Name<int>; ...]" becomes sub.Name, and a type
// outside any namespace comes back bare.
std::string goNameFromPretty(std::string_view pretty) {
  // "... [with T = ns::sub::Name<args>; std::string = ...]"
  std::string_view t = pretty;
  if (const auto at = t.find("T = "); at != std::string_view::npos) t.remove_prefix(at + 4);
  std::size_t end = 0;
  // Counts open angle brackets so that a ';' or ']' among template arguments does not end the
  // type.
  int angle = 0;
  for (; end < t.size(); ++end) {
    const char c = t[end];
    if (c == '<') ++angle;
    else if (c == '>') --angle;
    else if ((c == ';' || c == ']') && angle == 0) break;
  }
  t = t.substr(0, end);
  if (const auto lt = t.find('<'); lt != std::string_view::npos) t = t.substr(0, lt);
  // Unnamed namespaces carry no package name.
  std::string cleaned(t);
  // Done before the split below, so that ns::{anonymous}::Name becomes ns.Name. 13 is the length
  // of the text searched for.
  for (std::size_t at; (at = cleaned.find("{anonymous}::")) != std::string::npos;) {
    cleaned.erase(at, 13);
  }
  // t now views cleaned, a local, which is why each return below builds a new string.
  t = cleaned;
  const auto last = t.rfind("::");
  if (last == std::string_view::npos) return std::string(t);
  const std::string_view name = t.substr(last + 2);
  std::string_view outer = t.substr(0, last);
  if (const auto prev = outer.rfind("::"); prev != std::string_view::npos) {
    outer.remove_prefix(prev + 2);
  }
  return std::string(outer) + "." + std::string(name);
}

std::string structNameOf(const std::string& goTypeName) {
  const auto dot = goTypeName.rfind('.');
  return dot == std::string::npos ? goTypeName : goTypeName.substr(dot + 1);
}

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

// Each key has its own index because one match can take three bytes of jsonKey and one of
// fieldKey. Both must end together, so a mere prefix does not match.
bool keyFoldEqual(std::string_view jsonKey, std::string_view fieldKey) {
  // Go folds by Unicode simple case folding. Against an ASCII field key the only non-ASCII runes
  // that can match are KELVIN SIGN (k) and LATIN SMALL LETTER LONG S (s); other text is compared
  // with ASCII folding.
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < jsonKey.size() && j < fieldKey.size()) {
    const auto c = static_cast<unsigned char>(jsonKey[i]);
    const char f = asciiLower(fieldKey[j]);
    if (c == 0xE2 && jsonKey.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A
      if (f != 'k') return false;
      i += 3;
      ++j;
      continue;
    }
    if (c == 0xC5 && jsonKey.substr(i, 2) == "\xC5\xBF") {  // U+017F
      if (f != 's') return false;
      i += 2;
      ++j;
      continue;
    }
    if (asciiLower(static_cast<char>(c)) != f) return false;
    ++i;
    ++j;
  }
  return i == jsonKey.size() && j == fieldKey.size();
}

// Parses straight into F, so the range is judged at the target's size: 1e39 fits a double but
// fails as a float. The literal must be consumed whole, and out is left alone on failure.
template <class F>
bool parseFloatAs(std::string_view lit, F& out) {
  F v = 0;
  const auto [p, ec] = parseFloatChars(lit.data(), lit.data() + lit.size(), v);
  if (p != lit.data() + lit.size()) return false;
  if (ec == std::errc()) {
    out = v;
    return true;
  }
  if (ec != std::errc::result_out_of_range) return false;
  // Out of range is an error only for overflow; a value too small to represent is zero.
  const std::string text(lit);
  // The error code is the same for both ends of the range, so the magnitude is looked at again in
  // a wider type: 1e400 reads as at least 1 and fails, while -1e-400 reads as tiny or zero and
  // gives -0.
  const long double wide = std::strtold(text.c_str(), nullptr);
  if (std::fabs(wide) >= 1.0L) return false;
  out = std::signbit(wide) ? -F(0) : F(0);
  return true;
}

bool parseFloat(std::string_view lit, double& out) { return parseFloatAs(lit, out); }
bool parseFloat(std::string_view lit, float& out) { return parseFloatAs(lit, out); }

// ---------------------------------------------------------------------------------------------
// Decoder: the input has passed checkValid, so the walk needs no syntax checks of its own.

void Decoder::skipSpace() {
  while (pos_ < data_.size()) {
    const char c = data_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

// Skips blanks but does not consume the value. Whatever is not listed counts as a number, even the
// end of the text, so call it only where a value starts.
Kind Decoder::peek() {
  skipSpace();
  switch (pos_ < data_.size() ? data_[pos_] : '\0') {
    case '{': return Kind::Object;
    case '[': return Kind::Array;
    case '"': return Kind::String;
    case 't': return Kind::True;
    case 'f': return Kind::False;
    case 'n': return Kind::Null;
    default: return Kind::Number;
  }
}

std::string Decoder::kindWord(Kind k) {
  switch (k) {
    case Kind::Object: return "object";
    case Kind::Array: return "array";
    case Kind::String: return "string";
    case Kind::Number: return "number";
    case Kind::True:
    case Kind::False: return "bool";
    case Kind::Null: return "null";
  }
  return "value";
}

namespace {

// Index just past the string starting at data[pos] == '"'.
std::size_t stringEnd(std::string_view data, std::size_t pos) {
  ++pos;
  while (pos < data.size()) {
    const char c = data[pos];
    if (c == '\\') {
      pos += 2;
    } else if (c == '"') {
      return pos + 1;
    } else {
      ++pos;
    }
  }
  // Reached when the closing quote is missing. A trailing backslash can push pos past the end, so
  // the size is returned instead of pos.
  return data.size();
}

// Accepts these characters in any order. In checked text a run of them is exactly one number,
// since a blank, comma or closing bracket has to come next.
bool isNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

}  // namespace

// Returns the value's text undecoded, quotes and escapes included, and leaves pos_ just after it.
// This is also the way to skip a value.
std::string_view Decoder::rawValue() {
  skipSpace();
  const std::size_t start = pos_;
  switch (peek()) {
    case Kind::String:
      pos_ = stringEnd(data_, pos_);
      break;
    case Kind::Number:
      while (pos_ < data_.size() && isNumberChar(data_[pos_])) ++pos_;
      break;
    case Kind::True:
    case Kind::Null:
      pos_ += 4;
      break;
    case Kind::False:
      pos_ += 5;
      break;
    case Kind::Object:
    case Kind::Array: {
      // Iterative, so that skipping deep input costs no stack.
      std::size_t depth = 0;
      while (pos_ < data_.size()) {
        const char c = data_[pos_];
        // Strings are passed over whole so that brackets inside them do not count: in {"a":"}"}
        // the first } is text and the second closes the object.
        if (c == '"') {
          pos_ = stringEnd(data_, pos_);
          continue;
        }
        ++pos_;
        if (c == '{' || c == '[') {
          ++depth;
        } else if (c == '}' || c == ']') {
          if (--depth == 0) break;
        }
      }
      break;
    }
  }
  return data_.substr(start, pos_ - start);
}

std::string_view Decoder::readNumber() {
  skipSpace();
  const std::size_t start = pos_;
  while (pos_ < data_.size() && isNumberChar(data_[pos_])) ++pos_;
  return data_.substr(start, pos_ - start);
}

void Decoder::readLiteral() {
  skipSpace();
  // "false" has five bytes, "true" and "null" four.
  pos_ += (data_[pos_] == 'f') ? 5 : 4;
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint32_t readHex4(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  // hexValue gives -1 for other characters, so the four digits must be known to be there:
  // repairStrings tests with isUnicodeEscape first, and readString relies on checked text.
  for (std::size_t i = 0; i < 4; ++i) v = v * 16 + static_cast<std::uint32_t>(hexValue(s[at + i]));
  return v;
}


constexpr std::string_view kReplacementChar = utf8::ReplacementChar;

bool isHexDigit(char c) { return hexValue(c) >= 0; }

bool isSurrogate(std::uint32_t r) { return r >= 0xD800 && r < 0xE000; }

// Whether s[at] starts "\u" and four hex digits.
bool isUnicodeEscape(std::string_view s, std::size_t at) {
  // The length test comes first because at may lie beyond the end, as when repairStrings looks six
  // bytes ahead for a second escape.
  if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return false;
  for (std::size_t k = 2; k < 6; ++k) {
    if (!isHexDigit(s[at + k])) return false;
  }
  return true;
}

}  // namespace


// Replaces bytes that are not UTF-8 and surrogate escapes inside strings. With keepOffsets each
// replacement is as long as what it replaces, and even valid pairs are replaced, one half at a
// time. Without it valid pairs stay, and a bad byte becomes the three bytes of U+FFFD. The result
// is empty when nothing had to change, so the caller can go on using its input.
std::optional<std::string> repairStrings(std::string_view data, bool keepOffsets) {
  std::optional<std::string> out;
  std::size_t copied = 0;  // data[0, copied) is in out already
  const auto replace = [&](std::size_t at, std::size_t len, std::string_view with) {
    if (!out) out.emplace();
    // Brings over the untouched text since the last replacement, so calls must come in rising
    // order of at.
    out->append(data.substr(copied, at - copied));
    out->append(with);
    copied = at + len;
  };
  std::size_t i = 0;
  while (i < data.size()) {
    if (data[i] != '"') {
      ++i;
      continue;
    }
    for (++i; i < data.size() && data[i] != '"';) {
      const auto c = static_cast<unsigned char>(data[i]);
      if (c == '\\') {
        if (!isUnicodeEscape(data, i)) {
          i += 2;
          continue;
        }
        const std::uint32_t r = readHex4(data, i + 2);
        // True for ordinary codes below 0xD800 as well; the isSurrogate test beside it narrows
        // this to a high half followed by a low one.
        const bool pair = r < 0xDC00 && isUnicodeEscape(data, i + 6) &&
                          readHex4(data, i + 8) >= 0xDC00 && readHex4(data, i + 8) < 0xE000;
        if (isSurrogate(r) && pair && !keepOffsets) {
          i += 12;
          continue;
        }
        if (isSurrogate(r)) replace(i, 6, "\\uFFFD");
        i += 6;
        continue;
      }
      if (c < 0x80) {
        ++i;
        continue;
      }
      const std::size_t n = utf8::SequenceLength(data, i);
      if (n == 0) {
        replace(i, 1, keepOffsets ? std::string_view("?") : kReplacementChar);
        ++i;
      } else {
        i += n;
      }
    }
    ++i;
  }
  if (out) out->append(data.substr(copied));
  return out;
}

std::string Decoder::readString() {
  skipSpace();
  const std::size_t end = stringEnd(data_, pos_);
  // end is one past the closing quote, so 2 takes off both quotes: for "ab" at position 0, end is
  // 4 and the body is the 2 bytes from position 1.
  const std::string_view body = data_.substr(pos_ + 1, end - pos_ - 2);
  pos_ = end;
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      // Bytes that are not UTF-8 each read as U+FFFD, as in Go.
      const std::size_t n = utf8::SequenceLength(body, i);
      if (n == 0) {
        out += kReplacementChar;
      } else {
        out += body.substr(i, n);
        // One less than n, because the loop's ++i adds the last step.
        i += n - 1;
      }
      continue;
    }
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    const char e = body[++i];
    switch (e) {
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        std::uint32_t r = readHex4(body, i + 1);
        // i was on the 'u' and is now on the last hex digit, so an escape that follows occupies i
        // + 1 to i + 6.
        i += 4;
        if (r >= 0xD800 && r < 0xDC00) {
          // A high surrogate joins the low one that follows; alone it is U+FFFD, as in Go.
          if (i + 6 < body.size() && body[i + 1] == '\\' && body[i + 2] == 'u') {
            const std::uint32_t lo = readHex4(body, i + 3);
            if (lo >= 0xDC00 && lo < 0xE000) {
              r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
              i += 6;
            } else {
              // i does not move here, so the second escape is decoded on its own in the next
              // round.
              r = 0xFFFD;
            }
          } else {
            r = 0xFFFD;
          }
        } else if (r >= 0xDC00 && r < 0xE000) {
          r = 0xFFFD;
        }
        utf8::AppendRune(out, r);
        break;
      }
      default: out.push_back(e); break;  // '"', '\\', '/'
    }
  }
  return out;
}

void Decoder::beginObject() {
  skipSpace();
  ++pos_;
}

// Use after beginObject. When it returns true, pos_ is just after the colon and the value must be
// read or skipped before the next call. When it returns false, the closing brace has been consumed
// and key is unchanged.
bool Decoder::nextKey(std::string& key) {
  skipSpace();
  if (data_[pos_] == '}') {
    ++pos_;
    return false;
  }
  if (data_[pos_] == ',') ++pos_;
  key = readString();
  skipSpace();
  ++pos_;  // ':'
  return true;
}

void Decoder::beginArray() {
  skipSpace();
  ++pos_;
}

// Use after beginArray, consuming one value per true result. For [1,2] the first call finds the 1,
// the second steps over the comma, and the third consumes the ] and returns false.
bool Decoder::nextElement() {
  skipSpace();
  if (data_[pos_] == ']') {
    ++pos_;
    return false;
  }
  if (data_[pos_] == ',') ++pos_;
  return true;
}

// Saves the struct name and stack depth before changing them. The caller hands the result to
// popField after the field's value, or later errors would carry this field's path.
Decoder::Context Decoder::pushField(const std::string& structName, std::string_view key) {
  Context saved{structName_, fieldStack_.size()};
  structName_ = structName;
  fieldStack_.emplace_back(key);
  return saved;
}

void Decoder::popField(const Context& ctx) {
  structName_ = ctx.structName;
  // Cutting back to the saved depth also drops names pushed further in and never popped.
  fieldStack_.resize(ctx.depth);
}

namespace {

std::string joinPath(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out.push_back('.');
    out += p;
  }
  return out;
}

}  // namespace

void Decoder::saveError(Error err) {
  // The first error wins; later ones are dropped.
  if (!saved_) saved_ = std::move(err);
}

void Decoder::typeError(std::string value, std::string type) {
  // Leaves early so that the path is joined only for the error that is kept.
  if (saved_) return;
  saved_ = MakeError<JsonUnmarshalTypeError>(std::move(value), std::move(type), offset(),
                                             structName_, joinPath(fieldStack_));
}

// Rebuilds a type error that was made without a position in the document, such as one from
// NewJsonUnmarshalTypeError, with the current struct name and path. Its value, type and offset are
// kept. Other kinds of error, and errors met outside any field, pass through unchanged.
Error Decoder::withContext(Error err) const {
  if (structName_.empty() && fieldStack_.empty()) return err;
  const auto* te = dynamic_cast<const JsonUnmarshalTypeError*>(err.get());
  if (te == nullptr) return err;
  return MakeError<JsonUnmarshalTypeError>(te->value, te->type, te->offset, structName_,
                                           joinPath(fieldStack_));
}

// ---------------------------------------------------------------------------------------------
// Validation through nlohmann's SAX parser, which builds nothing.

namespace {

using Json = nlohmann::json;

// The values themselves are ignored; only nesting and failures matter. A handler that returns
// false stops the parse.
class Validator final : public nlohmann::json_sax<Json> {
 public:
  Validator(std::string_view data, int maxDepth) : data_(data), maxDepth_(maxDepth) {}

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    error_ = syntaxError(position, ex.what());
    return false;
  }

  // A stop from enter() does not go through parse_error, so error_ is empty then and the flag has
  // to be asked first.
  Error result() const { return tooDeep_ ? ErrJsonMaxDepth() : error_; }

 private:
  bool enter() {
    // With maxDepth 2, [[]] passes and a third open bracket stops the parse.
    if (++depth_ > maxDepth_) {
      tooDeep_ = true;
      return false;
    }
    return true;
  }

  Error syntaxError(std::size_t position, std::string_view what) const;

  std::string_view data_;
  int maxDepth_;
  int depth_ = 0;
  bool tooDeep_ = false;
  Error error_;
};

// Go's quoting of the offending byte in syntax errors: 'x', '\'', '"', '\x01'.
std::string quoteChar(unsigned char c) {
  // Quote escapes for double quotes, so the two quote characters need their own spelling between
  // single ones.
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string utf8;
  // The byte is taken as a code point, so 0xE9 is shown as U+00E9 and not as a broken UTF-8 byte.
  utf8::AppendRune(utf8, c);
  const std::string q = Quote(utf8);
  return "'" + q.substr(1, q.size() - 2) + "'";
}

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// Picks Go's phrase by searching the parser's message, so it depends on nlohmann's wording: a
// message that matches no test gets "looking for beginning of value". The order of the tests
// matters, because one message can contain several of the fragments.
Error Validator::syntaxError(std::size_t position, std::string_view what) const {
  // position counts the bytes read, the offending one included.
  const std::size_t at = position == 0 ? 0 : position - 1;
  if (at >= data_.size()) {
    return MakeError<JsonSyntaxError>("unexpected end of JSON input",
                                      static_cast<std::int64_t>(data_.size()));
  }
  const auto c = static_cast<unsigned char>(data_[at]);
  std::string context;
  if (contains(what, "expected end of input")) {
    context = "after top-level value";
  } else if (contains(what, "while parsing object key")) {
    context = "looking for beginning of object key string";
  } else if (contains(what, "while parsing object separator")) {
    context = "after object key";
  } else if (contains(what, "while parsing object -")) {
    context = "after object key:value pair";
  } else if (contains(what, "while parsing array -")) {
    context = "after array element";
  } else if (contains(what, "forbidden character after backslash")) {
    context = "in string escape code";
  } else if (contains(what, "'\\u'")) {
    context = "in \\u hexadecimal character escape";
  } else if (contains(what, "invalid string")) {
    // Has to come after the two tests above, whose messages also contain "invalid string".
    context = "in string literal";
  } else if (contains(what, "invalid number")) {
    context = "in numeric literal";
  } else if (contains(what, "invalid literal")) {
    // Walks back over lowercase letters to where the literal began. For trxe the bad byte is at 2
    // and start is 0, so the word is true and the text says (expecting 'u').
    std::size_t start = at;
    while (start > 0 && data_[start - 1] >= 'a' && data_[start - 1] <= 'z') --start;
    std::string_view word;
    switch (data_[start]) {
      case 't': word = "true"; break;
      case 'f': word = "false"; break;
      case 'n': word = "null"; break;
      default: break;
    }
    // at == start means that the very first byte was wrong, so no literal had begun. The last test
    // keeps the index inside word.
    if (!word.empty() && at > start && at - start < word.size()) {
      context = "in literal " + std::string(word) + " (expecting " +
                quoteChar(static_cast<unsigned char>(word[at - start])) + ")";
    } else {
      context = "looking for beginning of value";
    }
  } else {
    context = "looking for beginning of value";
  }
  return MakeError<JsonSyntaxError>("invalid character " + quoteChar(c) + " " + context,
                                    static_cast<std::int64_t>(at));
}

}  // namespace

namespace {

// The parser refuses numbers beyond the range of a double, which are well-formed JSON (the
// decoder reports them as type errors). Such numbers are replaced in a copy by "0" and blanks,
// so offsets stay the same; the input is copied only when one is present.
std::optional<std::string> tameHugeNumbers(std::string_view data) {
  std::optional<std::string> copy;
  std::size_t i = 0;
  while (i < data.size()) {
    const char c = data[i];
    // Strings are skipped so that digits in text are never rewritten.
    if (c == '"') {
      for (++i; i < data.size() && data[i] != '"'; ++i) {
        if (data[i] == '\\') ++i;
      }
      ++i;
      continue;
    }
    if (c != '-' && !(c >= '0' && c <= '9')) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < data.size() && isNumberChar(data[i])) ++i;
    const std::string_view lit = data.substr(start, i - start);
    double v = 0;
    const auto [p, ec] = parseFloatChars(lit.data(), lit.data() + lit.size(), v);
    if (ec == std::errc::result_out_of_range && p == lit.data() + lit.size()) {
      const std::string text(lit);
      // Overflow and underflow share one error code; only a magnitude of 1 or more is too large.
      // -1e400 becomes a 0 and five blanks, while 1e-400 stays.
      if (std::fabs(std::strtold(text.c_str(), nullptr)) >= 1.0L) {
        if (!copy) copy.emplace(data);
        (*copy)[start] = '0';
        for (std::size_t j = start + 1; j < i; ++j) (*copy)[j] = ' ';
      }
    }
  }
  return copy;
}

}  // namespace

// An empty error means that the text is valid. Both rewrites keep the length, so an offset found
// in a copy also holds for the caller's text.
Error checkValid(std::string_view data, int maxDepth) {
  // data may view tamed or repaired from here on, so both must live until the parse is over.
  const std::optional<std::string> tamed = tameHugeNumbers(data);
  if (tamed) data = *tamed;
  // The parser also refuses text that is not UTF-8 and lone surrogate escapes, which Go reads as
  // U+FFFD: they are made harmless in a copy of the same length.
  const std::optional<std::string> repaired = repairStrings(data, /*keepOffsets=*/true);
  if (repaired) data = *repaired;
  Validator v(data, maxDepth);
  const bool ok = Json::sax_parse(data.begin(), data.end(), &v,
                                  nlohmann::detail::input_format_t::json, /*strict=*/true);
  if (ok) return {};
  Error err = v.result();
  // A parse that fails without leaving an error must still not pass as valid, hence the fallback.
  return err ? err : MakeError<JsonSyntaxError>("unexpected end of JSON input", 0);
}

}  // namespace json_detail
}  // namespace ostrim
