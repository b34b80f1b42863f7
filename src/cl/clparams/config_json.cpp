// The JSON form of BeaconChainConfig. Unsigned numbers travel as decimal strings (as Go writes
// fields tagged ",string"), so 64-bit values survive readers that hold numbers as doubles.

#include <charconv>
#include <limits>

#include "base/format.h"
#include "base/json.h"
#include "base/json_decode.h"
#include "cl/clparams/beacon_chain_config.h"
#include "cl/clparams/config_fields.h"

namespace ostrim::cl::clparams {
namespace {

// Bare struct name for errors about a single field; an error about the whole value uses
// goTypeName(), which has the package prefix.
constexpr std::string_view kStructName = "BeaconChainConfig";

// Gives the type name that decoding errors report for a field. Kinds that no JSON-named row uses
// fall to "?".
std::string_view goTypeOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::Uint64:
      return "uint64";
    case FieldKind::Uint8:
      return "uint8";
    case FieldKind::Text:
      return "string";
    case FieldKind::Byte:
      return "clparams.ConfigByte";
    case FieldKind::ForkVersion:
      return "clparams.ConfigForkVersion";
    case FieldKind::Bytes4:
      return "common.Bytes4";
    case FieldKind::Hash:
      return "common.Hash";
    default:
      return "?";
  }
}

// Decimal digits only, within max.
bool parseDecimal(std::string_view s, std::uint64_t max, std::uint64_t& out) {
  if (s.empty()) return false;
  std::uint64_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  // Comparing p with the end rejects trailing text such as "12x"; ec catches a sign, a leading
  // blank or more than 64 bits; max catches "256" for a one-byte field. On failure out keeps its
  // value.
  if (ec != std::errc() || p != s.data() + s.size() || v > max) return false;
  out = v;
  return true;
}

// "0x" and 1 to 2*width hex digits of either case.
bool parseHexText(std::string_view s, std::size_t width, std::uint64_t& out) {
  // Three characters is the least that leaves a digit after the prefix, so "0x" alone fails here.
  if (s.size() < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return false;
  // std::from_chars does not recognise a "0x" prefix in base 16, so it has to go first.
  s.remove_prefix(2);
  // Width 4 allows 8 digits, so the value can't exceed 32 bits and needs no limit check later.
  if (s.size() > 2 * width) return false;
  std::uint64_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  out = v;
  return true;
}

std::uint64_t maxOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::Uint8:
    case FieldKind::Byte:
      return std::numeric_limits<std::uint8_t>::max();
    case FieldKind::ForkVersion:
      return std::numeric_limits<std::uint32_t>::max();
    default:
      return std::numeric_limits<std::uint64_t>::max();
  }
}

// Picks the width from the pointer to member, not from the kind. The caller has to check the range
// first, as the casts drop high bits: 256 would store 0 in a one-byte member. A non-numeric member
// is left unchanged.
void storeNumber(BeaconChainConfig& c, const ConfigField& f, std::uint64_t v) {
  if (auto m = std::get_if<std::uint64_t BeaconChainConfig::*>(&f.member)) {
    c.** m = v;
  } else if (auto m8 = std::get_if<std::uint8_t BeaconChainConfig::*>(&f.member)) {
    c.** m8 = static_cast<std::uint8_t>(v);
  } else if (auto m32 = std::get_if<std::uint32_t BeaconChainConfig::*>(&f.member)) {
    c.** m32 = static_cast<std::uint32_t>(v);
  }
}

// Widens a numeric member to 64 bits so the writer can format all widths alike; other members give
// 0.
std::uint64_t loadNumber(const BeaconChainConfig& c, const ConfigField& f) {
  if (auto m = std::get_if<std::uint64_t BeaconChainConfig::*>(&f.member)) return c.**m;
  if (auto m8 = std::get_if<std::uint8_t BeaconChainConfig::*>(&f.member)) return c.**m8;
  if (auto m32 = std::get_if<std::uint32_t BeaconChainConfig::*>(&f.member)) return c.**m32;
  return 0;
}

// An exact match anywhere in the table has to beat a case-insensitive one, hence two full passes
// rather than one.
const ConfigField* findJsonField(std::string_view key) {
  for (const ConfigField& f : kConfigFields) {
    if (!f.json.empty() && f.json == key) return &f;
  }
  for (const ConfigField& f : kConfigFields) {
    if (!f.json.empty() && json_detail::keyFoldEqual(key, f.json)) return &f;
  }
  return nullptr;
}

// Reads one value into one field and is made anew for each known key. It keeps references to the
// record and the row, so both must outlive it; the record is UnmarshalJSON's working copy.
class FieldReader {
 public:
  FieldReader(BeaconChainConfig& c, const ConfigField& f, std::int64_t offset)
      : c_(c), f_(f), offset_(offset) {}

  // Errors that end decoding are returned; the others are kept in saved.
  Error read(std::string_view raw, Error& saved) {
    // A JSON null leaves the field as it was, whatever its kind.
    if (raw == "null") return {};
    switch (f_.kind) {
      case FieldKind::Uint64:
      case FieldKind::Uint8:
        return readQuotedNumber(raw, saved);
      case FieldKind::Byte:
      case FieldKind::ForkVersion:
        return readHexNumber(raw, saved);
      case FieldKind::Text: {
        if (raw.front() != '"') {
          keep(saved, typeError(kindWord(raw)));
          return {};
        }
        std::string s;
        if (Error err = JsonUnmarshal(raw, s)) return err;
        c_.*std::get<std::string BeaconChainConfig::*>(f_.member) = std::move(s);
        return {};
      }
      case FieldKind::Bytes4: {
        Error err =
            (c_.*std::get<common::Bytes4 BeaconChainConfig::*>(f_.member)).UnmarshalJSON(raw);
        return withField(std::move(err));
      }
      case FieldKind::Hash: {
        Error err = (c_.*std::get<common::Hash BeaconChainConfig::*>(f_.member)).UnmarshalJSON(raw);
        return withField(std::move(err));
      }
      default:
        return {};
    }
  }

 private:
  Error readQuotedNumber(std::string_view raw, Error& saved) {
    if (raw.front() != '"') {
      keep(
          saved,
          Errorf(
              "json: invalid use of ,string struct tag, trying to unmarshal unquoted value into %s",
              goTypeOf(f_.kind)));
      return {};
    }
    std::string content;
    if (Error err = JsonUnmarshal(raw, content)) return err;
    // The quoted text "null" counts as null too and changes nothing.
    if (content == "null") return {};
    std::uint64_t v = 0;
    if (parseDecimal(content, maxOf(f_.kind), v)) {
      storeNumber(c_, f_, v);
    } else if (!content.empty() &&
               (content.front() == '-' || (content.front() >= '0' && content.front() <= '9'))) {
      // Text that begins like a number lands here, such as "-5", "12x" or an out-of-range "256";
      // "abc" and "" go to the branch below.
      keep(saved, typeError("number " + content));
    } else {
      keep(saved, Errorf("json: invalid use of ,string struct tag, trying to unmarshal %q into %s",
                         content, goTypeOf(f_.kind)));
    }
    return {};
  }

  // An unquoted value is saved and decoding goes on, but bad hex text is returned and stops it at
  // once.
  Error readHexNumber(std::string_view raw, Error& saved) {
    if (raw.front() != '"') {
      keep(saved, typeError(kindWord(raw)));
      return {};
    }
    std::string content;
    if (Error err = JsonUnmarshal(raw, content)) return err;
    const std::size_t width = f_.kind == FieldKind::Byte ? 1 : 4;
    std::uint64_t v = 0;
    if (!parseHexText(content, width, v)) {
      return withField(Errorf("invalid hex value %q for %d-byte value", content, width));
    }
    storeNumber(c_, f_, v);
    return {};
  }

  // Relies on valid, non-empty JSON: whatever begins with none of the listed characters is a
  // number, because read() has already handled null.
  static std::string kindWord(std::string_view raw) {
    switch (raw.front()) {
      case '{':
        return "object";
      case '[':
        return "array";
      case '"':
        return "string";
      case 't':
      case 'f':
        return "bool";
      default:
        return "number";
    }
  }

  Error typeError(std::string value) const {
    return MakeError<JsonUnmarshalTypeError>(std::move(value), std::string(goTypeOf(f_.kind)),
                                             offset_, std::string(kStructName),
                                             std::string(f_.json));
  }

  // Adds the struct, field name and offset to a type error raised by a member's own decoder, which
  // does not know them; other errors pass unchanged.
  Error withField(Error err) const {
    if (!err) return err;
    if (const auto* te = As<JsonUnmarshalTypeError>(err); te && te->field.empty()) {
      return MakeError<JsonUnmarshalTypeError>(te->value, te->type, offset_,
                                               std::string(kStructName), std::string(f_.json));
    }
    return err;
  }

  // The first saved error wins, so later ones don't hide it.
  static void keep(Error& saved, Error err) {
    if (!saved) saved = std::move(err);
  }

  BeaconChainConfig& c_;
  const ConfigField& f_;
  std::int64_t offset_;
};

}  // namespace

Result<std::string> BeaconChainConfig::MarshalJSON() const {
  std::string out;
  JsonWriter w(out);
  w.beginObject();
  for (const ConfigField& f : kConfigFields) {
    if (f.json.empty()) continue;
    w.key(f.json);
    switch (f.kind) {
      case FieldKind::Uint64:
      case FieldKind::Uint8:
        w.string(std::to_string(loadNumber(*this, f)));
        break;
      case FieldKind::Byte:
        w.string(Sprintf("0x%02x", loadNumber(*this, f)));
        break;
      case FieldKind::ForkVersion:
        w.string(Sprintf("0x%08x", loadNumber(*this, f)));
        break;
      case FieldKind::Text:
        w.string(this->*std::get<std::string BeaconChainConfig::*>(f.member));
        break;
      case FieldKind::Bytes4:
        w.string((this->*std::get<common::Bytes4 BeaconChainConfig::*>(f.member)).MarshalText());
        break;
      case FieldKind::Hash:
        w.string((this->*std::get<common::Hash BeaconChainConfig::*>(f.member)).MarshalText());
        break;
      // The kinds that end up here have no JSON name in the table, so the check above skips their
      // rows.
      default:
        w.null();
        break;
    }
  }
  w.endObject();
  return out;
}

// The fork maps are carried over from the old record, so InitializeForkSchedule must follow if a
// fork version or epoch changed.
Error BeaconChainConfig::UnmarshalJSON(std::string_view raw) {
  // The whole text is validated first, so FieldReader can assume well-formed values.
  if (Error err = json_detail::checkValid(raw, JsonDecodeOptions{}.maxDepth)) return err;
  json_detail::Decoder d(raw);
  const json_detail::Kind k = d.peek();
  if (k == json_detail::Kind::Null) return {};
  if (k != json_detail::Kind::Object) {
    return NewJsonUnmarshalTypeError(json_detail::Decoder::kindWord(k), std::string(goTypeName()));
  }
  // Decoded into a copy, so that a failed read leaves the record whole.
  BeaconChainConfig next = *this;
  Error saved;
  d.beginObject();
  std::string key;
  while (d.nextKey(key)) {
    const ConfigField* f = findJsonField(key);
    const std::int64_t offset = d.offset();
    // Taken before the name is tested, because the decoder has to move past the value even when
    // the name is unknown.
    const std::string_view value = d.rawValue();
    if (!f) continue;
    if (Error err = FieldReader(next, *f, offset).read(value, saved)) return err;
  }
  // Reported only after all keys were read. The copy is dropped, so even the fields that decoded
  // well do not reach the record.
  if (saved) return saved;
  *this = std::move(next);
  return {};
}

}  // namespace ostrim::cl::clparams
