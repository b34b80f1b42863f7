#pragma once
// JSON decoding with the semantics of Go's encoding/json Unmarshal, so that records shared with
// the node (reports, chain configurations) read exactly as the node's own code reads them.
//
//   Error err = JsonUnmarshal(body, record);
//
// What a value decodes into:
//   - records: a type with a field table (below); object keys are matched to the table's keys
//     exactly first, else regardless of letter case (the first field in table order wins);
//     unknown keys are ignored; absent keys leave their field as it is;
//   - bool, signed and unsigned integers of every width, float and double, std::string;
//   - std::vector<T> (a JSON array; null empties it), std::array<T, N> (extra elements dropped,
//     missing ones reset), std::map / std::unordered_map with string, integer or text-readable
//     keys (entries are added to what the map holds; null empties it);
//   - std::optional<T>, the counterpart of a Go pointer: null resets it, anything else decodes
//     into the held value (made first when absent);
//   - nlohmann::json, the counterpart of Go's interface{}: any value;
//   - JsonRawMessage: the raw bytes of the value, kept as they stand;
//   - a type with `Error UnmarshalJSON(std::string_view raw)`: it receives the raw bytes of its
//     value (also "null"), so big numbers and exact texts reach it untouched;
//   - a type with `Error UnmarshalText(std::string_view text)`: it receives the unescaped content
//     of a JSON string; null leaves it as it is; other JSON kinds are type errors.
// A JSON null leaves every other kind of value as it is.
//
// Errors, with Go's texts:
//   - input that is not exactly one well-formed JSON value is a JsonSyntaxError
//     ("unexpected end of JSON input", "invalid character 'p' after top-level value") and the
//     target is left untouched;
//   - nesting deeper than JsonDecodeOptions::maxDepth: "exceeded max depth";
//   - a value of the wrong JSON kind or a number out of the field's range is a
//     JsonUnmarshalTypeError ("json: cannot unmarshal string into Go struct field
//     Stats.total of type uint64"); decoding goes on with the next value and the first such
//     error is returned at the end, as Go does;
//   - an error returned by a type's own reader ends decoding at once; if it is a
//     JsonUnmarshalTypeError it gains the struct and field it was met in.
//
// Field tables. A record describes its JSON keys in one of two ways:
//   1. a static member `static constexpr auto jsonFields()` (or a free function
//      `jsonFields(std::type_identity<T>)` found by ADL) returning JsonFields(
//      JsonField("key", &T::member), ...), for keys that differ from the member names;
//   2. BOOST_DESCRIBE_STRUCT(T, (), (members...)): the keys are the member names, as for a Go
//      struct without tags.
// `static std::string_view goTypeName()` names a record ("diagnostics.SyncStatistics") in error
// texts; without it the name is made from the C++ type's last two name components.

#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <nlohmann/json.hpp>

#include "base/error.h"

namespace ostrim {

// ---------------------------------------------------------------------------------------------
// Error types

// A value that the target cannot hold (Go's json.UnmarshalTypeError).
class JsonUnmarshalTypeError : public ErrorImpl {
 public:
  // value: the JSON kind ("string", "number", "object", "array", "bool"), "number " and the
  // literal for an out-of-range number, or a reader's own word ("non-string").
  // type: the Go-style name of the target type ("uint64", "common.Hash").
  JsonUnmarshalTypeError(std::string value, std::string type, std::int64_t offset = 0,
                         std::string structName = {}, std::string field = {})
      : value(std::move(value)),
        type(std::move(type)),
        offset(offset),
        structName(std::move(structName)),
        field(std::move(field)) {}

  std::string message() const override;

  std::string value;
  std::string type;
  std::int64_t offset;      // bytes read before the value
  std::string structName;   // the innermost record holding the field ("" at top level)
  std::string field;        // the path of JSON keys from the top, joined by "."
};

// Input that is not one well-formed JSON value (Go's json.SyntaxError).
class JsonSyntaxError : public ErrorImpl {
 public:
  JsonSyntaxError(std::string msg, std::int64_t offset) : msg(std::move(msg)), offset(offset) {}
  std::string message() const override { return msg; }
  std::string msg;
  std::int64_t offset;  // bytes read before the error
};

// "exceeded max depth".
const Error& ErrJsonMaxDepth();

// Makes the type error a type's own reader returns for a JSON kind it does not take.
Error NewJsonUnmarshalTypeError(std::string value, std::string type);

// ---------------------------------------------------------------------------------------------
// Field tables

template <class T, class M>
struct JsonFieldSpec {
  std::string_view key;
  M T::*member;
};

template <class T, class M>
constexpr JsonFieldSpec<T, M> JsonField(std::string_view key, M T::*member) {
  return {key, member};
}

template <class... F>
constexpr auto JsonFields(F... fields) {
  return std::make_tuple(fields...);
}

// The raw bytes of a JSON value (Go's json.RawMessage).
struct JsonRawMessage {
  std::string bytes;
  friend bool operator==(const JsonRawMessage&, const JsonRawMessage&) = default;
};

struct JsonDecodeOptions {
  // Deepest nesting of arrays and objects accepted.
  int maxDepth = 10000;
};

namespace json_detail {

template <class T>
concept HasMemberFields = requires { T::jsonFields(); };
template <class T>
concept HasFreeFields = requires { jsonFields(std::type_identity<T>{}); };
template <class T>
concept IsDescribed = boost::describe::has_describe_members<T>::value;

template <class T>
concept JsonRecord = HasMemberFields<T> || HasFreeFields<T> || IsDescribed<T>;

template <class T>
constexpr auto fieldsOf() {
  if constexpr (HasMemberFields<T>) {
    return T::jsonFields();
  } else if constexpr (HasFreeFields<T>) {
    return jsonFields(std::type_identity<T>{});
  } else {
    using Ds = boost::describe::describe_members<T, boost::describe::mod_public>;
    return []<template <class...> class L, class... D>(L<D...>) {
      return std::make_tuple(JsonField(std::string_view(D::name), D::pointer)...);
    }(Ds{});
  }
}

template <class T>
concept HasUnmarshalJSON = requires(T& v, std::string_view raw) {
  { v.UnmarshalJSON(raw) } -> std::same_as<Error>;
};
template <class T>
concept HasUnmarshalText = requires(T& v, std::string_view text) {
  { v.UnmarshalText(text) } -> std::same_as<Error>;
};
template <class T>
concept HasGoTypeName = requires {
  { T::goTypeName() } -> std::convertible_to<std::string_view>;
};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsStdArray : std::false_type {};
template <class T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// "ns::sub::Name<...>" of the compiler becomes "sub.Name".
std::string goNameFromPretty(std::string_view pretty);

template <class T>
std::string prettyName() {
  return goNameFromPretty(__PRETTY_FUNCTION__);
}

// The Go-style type name used in error texts.
template <class T>
std::string typeName() {
  if constexpr (HasGoTypeName<T>) return std::string(T::goTypeName());
  else if constexpr (std::same_as<T, bool>) return "bool";
  else if constexpr (std::same_as<T, std::string>) return "string";
  else if constexpr (std::same_as<T, float>) return "float32";
  else if constexpr (std::same_as<T, double>) return "float64";
  else if constexpr (std::integral<T>)
    return std::string(std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
  else if constexpr (std::same_as<T, nlohmann::json>) return "interface {}";
  else if constexpr (std::same_as<T, JsonRawMessage>) return "json.RawMessage";
  else if constexpr (IsVector<T>::value) return "[]" + typeName<typename T::value_type>();
  else if constexpr (IsStdArray<T>::value)
    return "[" + std::to_string(std::tuple_size_v<T>) + "]" + typeName<typename T::value_type>();
  else if constexpr (IsMap<T>::value)
    return "map[" + typeName<typename T::key_type>() + "]" + typeName<typename T::mapped_type>();
  else if constexpr (IsOptional<T>::value) return "*" + typeName<typename T::value_type>();
  else return prettyName<T>();
}

// The unqualified record name Go puts before the field path ("SyncStatistics").
std::string structNameOf(const std::string& goTypeName);

// Case-insensitive key match with Go's folding, for a field key of ASCII or other text.
bool keyFoldEqual(std::string_view jsonKey, std::string_view fieldKey);

enum class Kind { Object, Array, String, Number, True, False, Null };

// Walks input already checked to be one well-formed JSON value; keeps Go's error context.
class Decoder {
 public:
  explicit Decoder(std::string_view data) : data_(data) {}

  Kind peek();
  std::int64_t offset() const { return static_cast<std::int64_t>(pos_); }

  // The raw bytes of the next value, consumed.
  std::string_view rawValue();
  void skipValue() { (void)rawValue(); }
  // The next value, a string, unescaped (invalid sequences become U+FFFD as in Go).
  std::string readString();
  // The next value, a number, as its literal text.
  std::string_view readNumber();
  // The literal true/false/null, consumed.
  void readLiteral();

  // Objects: call beginObject, then nextKey until it is false; the value follows each key.
  void beginObject();
  bool nextKey(std::string& key);
  void beginArray();
  bool nextElement();

  // Records a type error in the current field context (the value is not consumed).
  void typeError(std::string value, std::string type);
  // Keeps err when it is the first error met; decoding goes on.
  void saveError(Error err);
  // Adds the field context to an error a reader returned.
  Error withContext(Error err) const;

  // The first type error recorded.
  const Error& savedError() const { return saved_; }

  // Error context: the innermost record and the path of keys.
  struct Context {
    std::string structName;
    std::size_t depth;
  };
  Context pushField(const std::string& structName, std::string_view key);
  void popField(const Context& ctx);

  // The JSON kind word Go uses in type errors.
  static std::string kindWord(Kind k);

 private:
  void skipSpace();
  std::string_view data_;
  std::size_t pos_ = 0;
  std::string structName_;
  std::vector<std::string> fieldStack_;
  Error saved_;
};

// JSON text whose string literals read as Go reads them: every byte that is not UTF-8 and every
// surrogate escape that is not half of a pair becomes U+FFFD. With keepOffsets, the copy keeps
// every byte at its offset (for validation only: the replacements are then "?" and "\uFFFD", and
// pairs are replaced too). None when nothing needed a change.
std::optional<std::string> repairStrings(std::string_view data, bool keepOffsets);

// Go's ParseFloat: overflow is an error, underflow gives zero.
bool parseFloat(std::string_view lit, double& out);
bool parseFloat(std::string_view lit, float& out);

// Decoding of numbers with Go's range checks; false when the literal does not fit.
template <class T>
bool parseNumber(std::string_view lit, T& out) {
  if constexpr (std::floating_point<T>) {
    return parseFloat(lit, out);
  } else {
    // Go's ParseInt/ParseUint: decimal digits only, an optional '-' for signed types.
    T v{};
    auto [p, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), v, 10);
    if (ec != std::errc() || p != lit.data() + lit.size()) return false;
    out = v;
    return true;
  }
}

template <class T>
Error decode(Decoder& d, T& v);

// A value of a JSON kind the target does not take: as Go does, the type error is recorded, the
// value skipped and decoding goes on.
template <class T>
Error skipMismatch(Decoder& d, Kind k) {
  d.typeError(Decoder::kindWord(k), typeName<T>());
  d.skipValue();
  return {};
}

template <class T>
Error decodeString(Decoder& d, T& v, Kind k) {
  if (k == Kind::Null) {
    d.readLiteral();
    return {};
  }
  if (k != Kind::String) {
    return skipMismatch<T>(d, k);
  }
  v = d.readString();
  return {};
}

// A key that does not convert is recorded like a type error and its entry dropped, as in Go.
template <class K>
bool decodeMapKey(Decoder& d, const std::string& key, K& out) {
  if constexpr (HasUnmarshalText<K>) {
    if (Error err = out.UnmarshalText(key)) {
      d.saveError(d.withContext(std::move(err)));
      return false;
    }
  } else if constexpr (std::same_as<K, std::string>) {
    out = key;
  } else if constexpr (std::integral<K> && !std::same_as<K, bool>) {
    if (!parseNumber(key, out)) {
      d.typeError("number " + key, typeName<K>());
      return false;
    }
  } else {
    static_assert(sizeof(K) == 0, "map key type cannot come from a JSON object key");
  }
  return true;
}

template <class T>
Error decodeRecord(Decoder& d, T& v) {
  static constexpr auto fields = fieldsOf<T>();
  constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
  static const std::array<std::string_view, n> keys = std::apply(
      [](const auto&... f) { return std::array<std::string_view, n>{f.key...}; }, fields);
  static const std::string structName = structNameOf(typeName<T>());

  d.beginObject();
  std::string key;
  while (d.nextKey(key)) {
    std::size_t idx = n;
    for (std::size_t i = 0; i < n; ++i) {
      if (keys[i] == key) {
        idx = i;
        break;
      }
    }
    if (idx == n) {
      for (std::size_t i = 0; i < n; ++i) {
        if (keyFoldEqual(key, keys[i])) {
          idx = i;
          break;
        }
      }
    }
    if (idx == n) {
      d.skipValue();
      continue;
    }
    const auto ctx = d.pushField(structName, keys[idx]);
    Error err;
    std::size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          ((i++ == idx ? (void)(err = decode(d, v.*(f.member))) : (void)0), ...);
        },
        fields);
    d.popField(ctx);
    if (err) return err;
  }
  return {};
}

template <class T>
Error decode(Decoder& d, T& v) {
  const Kind k = d.peek();
  if constexpr (std::same_as<T, JsonRawMessage>) {
    v.bytes = std::string(d.rawValue());
    return {};
  } else if constexpr (HasUnmarshalJSON<T>) {
    const std::string_view raw = d.rawValue();
    if (Error err = v.UnmarshalJSON(raw)) return d.withContext(std::move(err));
    return {};
  } else if constexpr (IsOptional<T>::value) {
    if (k == Kind::Null) {
      d.readLiteral();
      v.reset();
      return {};
    }
    if (!v) v.emplace();
    return decode(d, *v);
  } else if constexpr (HasUnmarshalText<T>) {
    if (k == Kind::Null) {
      d.readLiteral();
      return {};
    }
    if (k != Kind::String) {
      return skipMismatch<T>(d, k);
    }
    const std::string text = d.readString();
    if (Error err = v.UnmarshalText(text)) return d.withContext(std::move(err));
    return {};
  } else if constexpr (std::same_as<T, nlohmann::json>) {
    const std::string_view raw = d.rawValue();
    const std::optional<std::string> repaired = repairStrings(raw, /*keepOffsets=*/false);
    const std::string_view text = repaired ? std::string_view(*repaired) : raw;
    v = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    return {};
  } else if constexpr (std::same_as<T, bool>) {
    if (k == Kind::True || k == Kind::False) {
      d.readLiteral();
      v = (k == Kind::True);
    } else if (k == Kind::Null) {
      d.readLiteral();
    } else {
      skipMismatch<T>(d, k);
    }
    return {};
  } else if constexpr (std::integral<T> || std::floating_point<T>) {
    if (k == Kind::Null) {
      d.readLiteral();
    } else if (k != Kind::Number) {
      skipMismatch<T>(d, k);
    } else {
      const std::string_view lit = d.readNumber();
      T out{};
      if (parseNumber(lit, out)) {
        v = out;
      } else {
        d.typeError("number " + std::string(lit), typeName<T>());
      }
    }
    return {};
  } else if constexpr (std::same_as<T, std::string>) {
    return decodeString(d, v, k);
  } else if constexpr (IsVector<T>::value) {
    static_assert(!std::same_as<typename T::value_type, std::uint8_t>,
                  "Go reads []byte as base64: give byte strings a type of their own");
    if (k == Kind::Null) {
      d.readLiteral();
      v.clear();
      return {};
    }
    if (k != Kind::Array) {
      return skipMismatch<T>(d, k);
    }
    d.beginArray();
    std::size_t i = 0;
    while (d.nextElement()) {
      if (i >= v.size()) v.emplace_back();
      if (Error err = decode(d, v[i])) return err;
      ++i;
    }
    v.resize(i);
    return {};
  } else if constexpr (IsStdArray<T>::value) {
    if (k == Kind::Null) {
      d.readLiteral();
      return {};
    }
    if (k != Kind::Array) {
      return skipMismatch<T>(d, k);
    }
    d.beginArray();
    std::size_t i = 0;
    while (d.nextElement()) {
      if (i < v.size()) {
        if (Error err = decode(d, v[i])) return err;
      } else {
        d.skipValue();
      }
      ++i;
    }
    for (; i < v.size(); ++i) v[i] = typename T::value_type{};
    return {};
  } else if constexpr (IsMap<T>::value) {
    if (k == Kind::Null) {
      d.readLiteral();
      v.clear();
      return {};
    }
    if (k != Kind::Object) {
      return skipMismatch<T>(d, k);
    }
    d.beginObject();
    std::string key;
    while (d.nextKey(key)) {
      typename T::mapped_type elem{};
      if (Error err = decode(d, elem)) return err;
      typename T::key_type mk{};
      if (decodeMapKey(d, key, mk)) v.insert_or_assign(std::move(mk), std::move(elem));
    }
    return {};
  } else if constexpr (JsonRecord<T>) {
    if (k == Kind::Null) {
      d.readLiteral();
      return {};
    }
    if (k != Kind::Object) {
      return skipMismatch<T>(d, k);
    }
    return decodeRecord(d, v);
  } else {
    static_assert(sizeof(T) == 0,
                  "type cannot be decoded from JSON: give it a field table, UnmarshalJSON or "
                  "UnmarshalText");
  }
}

// Checks that data is exactly one well-formed JSON value no deeper than maxDepth.
Error checkValid(std::string_view data, int maxDepth);

}  // namespace json_detail

// Decodes data into target as Go's json.Unmarshal does (see the top of this file).
template <class T>
Error JsonUnmarshal(std::string_view data, T& target, const JsonDecodeOptions& options = {}) {
  if (Error err = json_detail::checkValid(data, options.maxDepth)) return err;
  json_detail::Decoder d(data);
  if (Error err = json_detail::decode(d, target)) return err;
  return d.savedError();
}

}  // namespace ostrim
