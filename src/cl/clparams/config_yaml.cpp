// The YAML form of BeaconChainConfig: the flat "NAME: value" mapping of the published preset and
// network configuration files. Only that subset of YAML is read: one mapping of scalars, plain or
// quoted, with comments. Nested values under names this record does not have are skipped.

#include <charconv>
#include <limits>
#include <optional>
#include <unordered_set>

#include "base/format.h"
#include "cl/clparams/beacon_chain_config.h"
#include "cl/clparams/config_fields.h"

namespace ostrim::cl::clparams {
namespace {

// Lines longer than this are refused rather than scanned: no published file comes near it.
constexpr std::size_t kMaxLine = 64 * 1024;

// Keeps the quoting next to the text because it changes the meaning: plain null is a null but
// "null" in quotes is text, store refuses quoted text for the integer kinds, and UnmarshalYAML
// checks only unquoted text for flow and block markers.
struct Scalar {
  std::string text;
  bool quoted = false;
  // A plain scalar that YAML reads as null: empty, "~" or "null" in any of its spellings.
  bool isNull() const {
    return !quoted &&
           (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL");
  }
};

// The line number is 1-based and counts blank and comment lines too, since UnmarshalYAML
// increments it before looking at the content.
Error lineError(std::size_t line, std::string_view msg) {
  return Errorf("yaml: line %d: %s", line, msg);
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// Returns a view into the same characters, without copying, so the result is valid only as long as
// the buffer behind s.
std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Encodes one code point as one to four bytes. It does not check for surrogates or values past
// 0x10FFFF; readDoubleQuoted refuses those before calling. Example: 0x20AC takes the three-byte
// branch and gives 0xE2 (0xE0 | 2), 0x82 (0x80 | 2), 0xAC (0x80 | 0x2C).
void appendUtf8(std::string& out, std::uint32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

// Reads a double-quoted scalar starting at s[0] == '"'; rest is what follows the closing quote.
std::optional<std::string> readDoubleQuoted(std::string_view s, std::string_view& rest) {
  std::string out;
  std::size_t i = 1;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      rest = s.substr(i + 1);
      return out;
    }
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    // A backslash as the last character leaves no escape letter to read, so the scalar counts as
    // unterminated.
    if (++i >= s.size()) return std::nullopt;
    const char e = s[i++];
    // Stays 0 for the escapes that append their one byte in the switch; the hex escapes set it to
    // the number of digits that must follow, with i already on the first of them.
    int digits = 0;
    switch (e) {
      case '0':
        out += '\0';
        break;
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'v':
        out += '\v';
        break;
      case 'f':
        out += '\f';
        break;
      case 'r':
        out += '\r';
        break;
      case 'e':
        out += '\x1b';
        break;
      case ' ':
        out += ' ';
        break;
      case '"':
        out += '"';
        break;
      case '/':
        out += '/';
        break;
      case '\\':
        out += '\\';
        break;
      case 'x':
        digits = 2;
        break;
      case 'u':
        digits = 4;
        break;
      case 'U':
        digits = 8;
        break;
      default:
        return std::nullopt;
    }
    if (digits == 0) continue;
    // The subtraction cannot wrap: i was below s.size() before the escape letter was consumed, so
    // it is at most s.size() here.
    if (s.size() - i < static_cast<std::size_t>(digits)) return std::nullopt;
    std::uint32_t r = 0;
    const auto [p, ec] = std::from_chars(s.data() + i, s.data() + i + digits, r, 16);
    if (ec != std::errc() || p != s.data() + i + digits) return std::nullopt;
    i += static_cast<std::size_t>(digits);
    if (digits == 2) {
      out += static_cast<char>(r);
    } else {
      if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return std::nullopt;
      appendUtf8(out, r);
    }
  }
  // The text ran out before a closing quote; rest is left as the caller passed it.
  return std::nullopt;
}

// Reads a single-quoted scalar ('' stands for one quote).
std::optional<std::string> readSingleQuoted(std::string_view s, std::string_view& rest) {
  std::string out;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] != '\'') {
      out += s[i];
      continue;
    }
    // A quote followed by another is content, not the end. In 'it''s' the quote at index 3 sees
    // one at index 4, appends a single quote and skips both, giving it's.
    if (i + 1 < s.size() && s[i + 1] == '\'') {
      out += '\'';
      ++i;
      continue;
    }
    rest = s.substr(i + 1);
    return out;
  }
  return std::nullopt;
}

// The value text after "NAME:", with its comment removed.
Result<Scalar> readScalar(std::string_view v, std::size_t line) {
  v = trim(v);
  Scalar out;
  if (!v.empty() && (v.front() == '"' || v.front() == '\'')) {
    std::string_view rest;
    std::optional<std::string> text =
        v.front() == '"' ? readDoubleQuoted(v, rest) : readSingleQuoted(v, rest);
    if (!text)
      return std::unexpected(lineError(line, "found unterminated or malformed quoted scalar"));
    rest = trim(rest);
    // After the closing quote only blanks and a comment may follow, so "a" b is an error instead
    // of losing the b.
    if (!rest.empty() && rest.front() != '#') {
      return std::unexpected(lineError(line, "did not find expected key"));
    }
    out.text = std::move(*text);
    out.quoted = true;
    return out;
  }
  // A plain scalar ends at " #".
  for (std::size_t i = 0; i < v.size(); ++i) {
    // A '#' inside a word is part of the value: a#b # c gives a#b. A '#' at index 0 leaves empty
    // text, which isNull then reports as null.
    if (v[i] == '#' && (i == 0 || isSpace(v[i - 1]))) {
      v = trim(v.substr(0, i));
      break;
    }
  }
  out.text = std::string(v);
  return out;
}

// YAML integers as the published files write them: decimal or "0x" hex.
bool parseYamlUint(std::string_view s, std::uint64_t max, std::uint64_t& out) {
  int base = 10;
  // The length test keeps a bare "0x" out of this branch; it is then parsed as decimal, stops at
  // the x and is refused.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (!s.empty() && s.front() == '+') {
    // from_chars accepts no plus sign, so it is dropped here. A sign before hex is not supported:
    // "+0x10" becomes "0x10" read in base 10 and fails at the x. A minus sign fails as well,
    // because the target is unsigned.
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  std::uint64_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // Values beyond 64 bits set ec, while narrower fields rely on max: "256" parses but is refused
  // when max is 255. On failure out keeps its old value.
  if (ec != std::errc() || p != s.data() + s.size() || v > max) return false;
  out = v;
  return true;
}

// These names serve only the error messages; they do not affect how a value is parsed.
std::string_view yamlTypeOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::Uint64:
      return "uint64";
    case FieldKind::Uint8:
      return "uint8";
    case FieldKind::Byte:
      return "clparams.ConfigByte";
    case FieldKind::ForkVersion:
      return "clparams.ConfigForkVersion";
    default:
      return "string";
  }
}

// Writes one scalar into the member that f points to. A null resets the handled kinds to their
// zero value: 0, an empty string or zero bytes. A text field takes the characters as written, so
// plain 123 is stored as "123".
Error store(BeaconChainConfig& c, const ConfigField& f, const Scalar& v, std::size_t line) {
  const bool isNull = v.isNull();
  switch (f.kind) {
    case FieldKind::Uint64:
    case FieldKind::Uint8:
    case FieldKind::Byte:
    case FieldKind::ForkVersion: {
      std::uint64_t n = 0;
      const std::uint64_t max =
          f.kind == FieldKind::Uint64        ? std::numeric_limits<std::uint64_t>::max()
          : f.kind == FieldKind::ForkVersion ? std::numeric_limits<std::uint32_t>::max()
                                             : std::numeric_limits<std::uint8_t>::max();
      // A null skips the parser and leaves n at 0. Quoted digits are a string in YAML, so "12" in
      // quotes is refused for an integer field.
      if (!isNull && (v.quoted || !parseYamlUint(v.text, max, n))) {
        return lineError(line, Sprintf("cannot unmarshal %s `%s` into %s",
                                       v.quoted ? "!!str" : "value", v.text, yamlTypeOf(f.kind)));
      }
      // The member's width comes from the variant, not from f.kind. The narrowing casts below lose
      // nothing as long as the table pairs each kind with a member wide enough for the max chosen
      // above.
      if (auto m = std::get_if<std::uint64_t BeaconChainConfig::*>(&f.member))
        c.** m = n;
      else if (auto m8 = std::get_if<std::uint8_t BeaconChainConfig::*>(&f.member))
        c.** m8 = static_cast<std::uint8_t>(n);
      else if (auto m32 = std::get_if<std::uint32_t BeaconChainConfig::*>(&f.member))
        c.** m32 = static_cast<std::uint32_t>(n);
      return {};
    }
    case FieldKind::Text:
      // std::get throws if the table pairs this kind with a member of another type, so kind and
      // member in kConfigFields must agree.
      c.*std::get<std::string BeaconChainConfig::*>(f.member) = isNull ? std::string() : v.text;
      return {};
    case FieldKind::Bytes4: {
      auto& b = c.*std::get<common::Bytes4 BeaconChainConfig::*>(f.member);
      if (isNull) {
        b = common::Bytes4();
        return {};
      }
      // The parser's message carries no position, so it is wrapped again with the line number.
      if (Error err = b.UnmarshalText(v.text)) return lineError(line, err.message());
      return {};
    }
    case FieldKind::Hash: {
      auto& h = c.*std::get<common::Hash BeaconChainConfig::*>(f.member);
      if (isNull) {
        h = common::Hash();
        return {};
      }
      if (Error err = h.UnmarshalText(v.text)) return lineError(line, err.message());
      return {};
    }
    default:
      return {};
  }
}

// Names match byte for byte, including case. Entries without a YAML name are passed over, as in
// MarshalYAML. The pointer refers to the table itself.
const ConfigField* findYamlField(std::string_view key) {
  for (const ConfigField& f : kConfigFields) {
    if (!f.yaml.empty() && f.yaml == key) return &f;
  }
  return nullptr;
}

std::string quoted(std::string_view s) { return Quote(s); }

}  // namespace

// Writes one line per named field, in the order of kConfigFields. Byte and fork version values are
// padded hex, which parseYamlUint reads back through its 0x branch.
std::string BeaconChainConfig::MarshalYAML() const {
  std::string out;
  for (const ConfigField& f : kConfigFields) {
    if (f.yaml.empty()) continue;
    out += f.yaml;
    out += ": ";
    switch (f.kind) {
      case FieldKind::Uint64:
        out += std::to_string(this->*std::get<std::uint64_t BeaconChainConfig::*>(f.member));
        break;
      case FieldKind::Uint8:
        out += std::to_string(this->*std::get<std::uint8_t BeaconChainConfig::*>(f.member));
        break;
      case FieldKind::Byte:
        out += Sprintf("0x%02x", this->*std::get<std::uint8_t BeaconChainConfig::*>(f.member));
        break;
      case FieldKind::ForkVersion:
        // Eight digits keep the leading zeros of a version: 0x1020 is written as 0x00001020.
        out += Sprintf("0x%08x", this->*std::get<std::uint32_t BeaconChainConfig::*>(f.member));
        break;
      case FieldKind::Text:
        out += quoted(this->*std::get<std::string BeaconChainConfig::*>(f.member));
        break;
      // Quoted: a plain 0x... would read back as an integer in YAML.
      case FieldKind::Bytes4:
        out +=
            quoted((this->*std::get<common::Bytes4 BeaconChainConfig::*>(f.member)).MarshalText());
        break;
      case FieldKind::Hash:
        out += quoted((this->*std::get<common::Hash BeaconChainConfig::*>(f.member)).MarshalText());
        break;
      default:
        break;
    }
    out += '\n';
  }
  return out;
}

// Overlays the text on the current values: names it does not mention keep what they had. All
// changes go to a copy that replaces the record only after the last line has been accepted, so an
// error leaves the record untouched.
Error BeaconChainConfig::UnmarshalYAML(std::string_view text) {
  BeaconChainConfig next = *this;
  // The views point into the caller's buffer, which text only moves along, so they stay valid for
  // the whole loop.
  std::unordered_set<std::string_view> seen;
  bool skippingNested = false;  // inside the indented value of a name this record lacks
  std::size_t lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.size() > kMaxLine) return lineError(lineNo, "line too long");
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const std::string_view content = trim(line);
    // Blank and comment lines are dropped before skippingNested is looked at, so they do not end a
    // nested value that is being skipped.
    if (content.empty() || content.front() == '#') continue;
    if (lineNo == 1 && content == "---") continue;
    if (content == "---" || content == "...") {
      return lineError(lineNo, "only one document is read");
    }
    // content is not empty here, so line.front() exists. A leading '-' counts as nested even
    // without indentation, because YAML allows list items at the column of their parent name.
    if (isSpace(line.front()) || content.front() == '-') {
      if (skippingNested) continue;
      return lineError(lineNo, "mapping values are not allowed in this context");
    }
    skippingNested = false;

    // "NAME: value"; the colon must be followed by a blank or the end of the line.
    std::size_t colon = std::string_view::npos;
    for (std::size_t i = 0; i < content.size(); ++i) {
      // Colons inside a word do not split: a:b: c has the name a:b and the value c.
      if (content[i] == ':' && (i + 1 == content.size() || isSpace(content[i + 1]))) {
        colon = i;
        break;
      }
    }
    if (colon == std::string_view::npos || colon == 0) {
      return lineError(lineNo, "could not find expected ':'");
    }
    const std::string_view key = trim(content.substr(0, colon));
    // Checked before the field lookup, so repeating an unknown name is an error too.
    if (!seen.insert(key).second) {
      return lineError(lineNo, Sprintf("mapping key %q already defined", key));
    }
    Result<Scalar> value = readScalar(content.substr(colon + 1), lineNo);
    if (!value) return value.error();

    // The lookup follows readScalar, so a malformed quoted value is refused even under an unknown
    // name.
    const ConfigField* f = findYamlField(key);
    if (!f) {
      // An unknown name may carry a value on the following, indented lines: a list, a mapping
      // or a block scalar.
      skippingNested = !value->quoted && (value->text.empty() || value->text.front() == '|' ||
                                          value->text.front() == '>');
      continue;
    }
    // Flow collections, anchors, aliases and block scalars are never parameter values.
    if (!value->quoted && !value->text.empty() &&
        std::string_view("[{&*|>").find(value->text.front()) != std::string_view::npos) {
      // Without this refusal a text field would take something like [1, 2] as its literal
      // characters.
      return lineError(lineNo,
                       Sprintf("cannot unmarshal %q into %s", value->text, yamlTypeOf(f->kind)));
    }
    // For a known name with an empty value this stores the zero value in next; if indented lines
    // follow, they are refused above and next is discarded.
    if (Error err = store(next, *f, *value, lineNo)) return err;
  }
  *this = std::move(next);
  return {};
}

}  // namespace ostrim::cl::clparams
