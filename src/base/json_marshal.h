#pragma once
// Encoding of values through JsonWriter with the layout of Go's json.Marshal, driven by the same
// field tables that json_decode.h reads (JsonField / jsonFields() / BOOST_DESCRIBE_STRUCT):
//   - records: an object with the fields in table order under their keys;
//   - std::optional<T>: null when empty (a nil Go pointer, slice or map), else the value;
//   - std::vector / std::array: an array (a plain vector is never null: wrap it in std::optional
//     where a missing list must read back as null);
//   - std::map / std::unordered_map: an object with the keys in ascending order of their texts;
//   - a type with `Result<std::string> MarshalJSON() const`: its bytes, as they stand;
//   - a type with `std::string MarshalText() const`: a JSON string;
//   - JsonRawMessage: its bytes ("null" when empty);
//   - bool, integers, float (32-bit shortest form), double, std::string.
// NaN and infinities fail with JsonUnsupportedValue's error, as Go's encoder does.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/json_decode.h"

namespace ostrim {

namespace json_detail {

template <class T>
concept HasMarshalJSON = requires(const T& v) {
  { v.MarshalJSON() } -> std::same_as<Result<std::string>>;
};
template <class T>
concept HasMarshalText = requires(const T& v) {
  { v.MarshalText() } -> std::convertible_to<std::string>;
};

template <class K>
std::string mapKeyText(const K& k) {
  if constexpr (HasMarshalText<K>) return std::string(k.MarshalText());
  else if constexpr (std::same_as<K, std::string>) return k;
  else if constexpr (std::integral<K>) return std::to_string(k);
  else static_assert(sizeof(K) == 0, "map key type has no JSON object key form");
}

template <class T>
Error encode(JsonWriter& w, const T& v) {
  if constexpr (std::same_as<T, JsonRawMessage>) {
    w.raw(v.bytes.empty() ? std::string_view("null") : std::string_view(v.bytes));
  } else if constexpr (HasMarshalJSON<T>) {
    Result<std::string> bytes = v.MarshalJSON();
    if (!bytes) return bytes.error();
    w.raw(*bytes);
  } else if constexpr (IsOptional<T>::value) {
    if (!v) {
      w.null();
      return {};
    }
    return encode(w, *v);
  } else if constexpr (HasMarshalText<T>) {
    w.string(v.MarshalText());
  } else if constexpr (std::same_as<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::integral<T>) {
    if constexpr (std::is_signed_v<T>) w.integer(v);
    else w.unsignedInteger(v);
  } else if constexpr (std::same_as<T, float>) {
    w.number(v, 32);
  } else if constexpr (std::same_as<T, double>) {
    w.number(v, 64);
  } else if constexpr (std::same_as<T, std::string>) {
    w.string(v);
  } else if constexpr (IsVector<T>::value || IsStdArray<T>::value) {
    static_assert(!std::same_as<typename T::value_type, std::uint8_t>,
                  "Go writes []byte as base64: give byte strings a type of their own");
    w.beginArray();
    for (const auto& e : v) {
      if (Error err = encode(w, e)) return err;
    }
    w.endArray();
  } else if constexpr (IsMap<T>::value) {
    std::vector<std::pair<std::string, const typename T::mapped_type*>> entries;
    entries.reserve(v.size());
    for (const auto& [k, e] : v) entries.emplace_back(mapKeyText(k), &e);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    w.beginObject();
    for (const auto& [k, e] : entries) {
      w.key(k);
      if (Error err = encode(w, *e)) return err;
    }
    w.endObject();
  } else if constexpr (JsonRecord<T>) {
    static constexpr auto fields = fieldsOf<T>();
    Error err;
    w.beginObject();
    std::apply(
        [&](const auto&... f) {
          ((err ? (void)0 : (w.key(f.key), (void)(err = encode(w, v.*(f.member))))), ...);
        },
        fields);
    if (err) return err;
    w.endObject();
  } else {
    static_assert(sizeof(T) == 0,
                  "type cannot be encoded as JSON: give it a field table, MarshalJSON or "
                  "MarshalText");
  }
  return w.error();
}

}  // namespace json_detail

// Appends the compact JSON form of v to out; on error out may hold a partial value.
template <class T>
Error JsonMarshalTo(std::string& out, const T& v) {
  JsonWriter w(out);
  return json_detail::encode(w, v);
}

// The compact JSON form of v (Go's json.Marshal).
template <class T>
Result<std::string> JsonMarshal(const T& v) {
  std::string out;
  if (Error err = JsonMarshalTo(out, v)) return std::unexpected(err);
  return out;
}

}  // namespace ostrim
