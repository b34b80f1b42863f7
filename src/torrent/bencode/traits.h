#pragma once
// How a C++ type takes part in bencoding: the kind of value it is, and its Go-style type name for
// error texts. Records list their fields with Boost.Describe and their keys with a tag table.

#include <array>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <boost/describe.hpp>
#include <boost/mp11.hpp>

#include "base/error.h"
#include "base/format.h"
#include "torrent/bencode/seq.h"

namespace torrent::bencode {

// One entry of a record's tag table: the C++ member name and its `bencode` tag text
// ("key,omitempty,ignore_unmarshal_type_error", or "-").
struct FieldTag {
  std::string_view field;
  std::string_view tag;
};

// A record declares its tags with a function found by argument-dependent lookup:
//   constexpr std::span<const bencode::FieldTag> bencodeTags(const MyRecord*);
template <class T>
concept HasTagTable = requires(const T* p) {
  { bencodeTags(p) } -> std::convertible_to<std::span<const FieldTag>>;
};

// Types that decode themselves from the raw bytes of one value.
template <class T>
concept Unmarshaler = requires(T& v, std::span<const std::uint8_t> raw) {
  { v.UnmarshalBencode(raw) } -> std::same_as<ostrim::Error>;
};

// Types that give their own complete encoding.
template <class T>
concept Marshaler = requires(const T& v) {
  { v.MarshalBencode() };
};

template <class T>
concept Record = boost::describe::has_describe_members<T>::value;

namespace detail {

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class T>
inline constexpr bool kIsVector = false;
template <class T, class A>
inline constexpr bool kIsVector<std::vector<T, A>> = true;
template <class T>
inline constexpr bool kIsVector<Seq<T>> = true;

template <class T>
inline constexpr bool kIsStdArray = false;
template <class T, std::size_t N>
inline constexpr bool kIsStdArray<std::array<T, N>> = true;

template <class T>
inline constexpr bool kIsMap = false;
template <class K, class V, class C, class A>
inline constexpr bool kIsMap<std::map<K, V, C, A>> = true;

// Types derived from a byte array (hashes, peer IDs) are fixed byte arrays too.
template <std::size_t N>
std::integral_constant<std::size_t, N> byteArrayBase(const std::array<std::uint8_t, N>*);
template <class T>
concept DerivedByteArray =
    !kIsStdArray<T> && requires { decltype(byteArrayBase(static_cast<const T*>(nullptr)))::value; };

template <class T>
concept SignedInt = std::signed_integral<T> && !std::same_as<T, char> && !std::same_as<T, bool>;
template <class T>
concept UnsignedInt = std::unsigned_integral<T> && !std::same_as<T, bool> &&
                      !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
                      !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>;

std::string demangle(const char* name);

template <class T>
inline constexpr bool kIsByteVector = std::same_as<T, std::vector<std::uint8_t>>;

template <class T>
concept ByteArray = DerivedByteArray<T> ||
                    (kIsStdArray<T> && std::same_as<typename T::value_type, std::uint8_t>);

template <class T>
concept FixedArray = DerivedByteArray<T> || kIsStdArray<T>;

template <class T>
constexpr std::size_t fixedArraySize() {
  if constexpr (DerivedByteArray<T>) {
    return decltype(byteArrayBase(static_cast<const T*>(nullptr)))::value;
  } else {
    return std::tuple_size_v<T>;
  }
}

template <class T>
auto& fixedArrayBase(T& v) {
  if constexpr (DerivedByteArray<std::remove_const_t<T>>) {
    using Base = std::array<std::uint8_t, fixedArraySize<std::remove_const_t<T>>()>;
    if constexpr (std::is_const_v<T>) {
      return static_cast<const Base&>(v);
    } else {
      return static_cast<Base&>(v);
    }
  } else {
    return v;
  }
}

template <class T>
std::string_view tagTextFor(std::string_view field) {
  if constexpr (HasTagTable<T>) {
    for (const FieldTag& t : std::span<const FieldTag>(bencodeTags(static_cast<const T*>(nullptr)))) {
      if (t.field == field) return t.tag;
    }
  }
  return {};
}


}  // namespace detail

// A string-kind map key: std::string or a type convertible to and from it.
template <class K>
concept StringKey = std::same_as<K, std::string>;

template <class T>
concept StringKeyedMap = detail::kIsMap<T> && StringKey<typename T::key_type>;

// The type's name as Go's reflection prints it ("int64", "[]uint8", "map[string]interface {}",
// "metainfo.Info", "*bool"). Records and other named types give theirs with goTypeName().
template <class T>
std::string TypeName();

template <class T>
std::string TypeName() {
  using detail::kIsMap;
  using detail::kIsOptional;
  using detail::kIsStdArray;
  using detail::kIsVector;
  if constexpr (ostrim::GoNamedType<T>) {
    return std::string(T::goTypeName());
  } else if constexpr (std::same_as<T, bool>) {
    return "bool";
  } else if constexpr (std::same_as<T, std::int8_t>) {
    return "int8";
  } else if constexpr (std::same_as<T, std::int16_t>) {
    return "int16";
  } else if constexpr (std::same_as<T, std::int32_t>) {
    return "int32";
  } else if constexpr (std::same_as<T, std::int64_t>) {
    return "int64";
  } else if constexpr (std::same_as<T, long long>) {
    return "int";
  } else if constexpr (std::same_as<T, std::uint8_t>) {
    return "uint8";
  } else if constexpr (std::same_as<T, std::uint16_t>) {
    return "uint16";
  } else if constexpr (std::same_as<T, std::uint32_t>) {
    return "uint32";
  } else if constexpr (std::same_as<T, std::uint64_t>) {
    return "uint64";
  } else if constexpr (std::same_as<T, unsigned long long>) {
    return "uint";
  } else if constexpr (std::same_as<T, float>) {
    return "float32";
  } else if constexpr (std::same_as<T, double>) {
    return "float64";
  } else if constexpr (std::same_as<T, std::string>) {
    return "string";
  } else if constexpr (kIsOptional<T>) {
    return "*" + TypeName<typename T::value_type>();
  } else if constexpr (kIsVector<T>) {
    return "[]" + TypeName<typename T::value_type>();
  } else if constexpr (kIsStdArray<T>) {
    return "[" + std::to_string(std::tuple_size_v<T>) + "]" +
           TypeName<typename T::value_type>();
  } else if constexpr (kIsMap<T>) {
    return "map[" + TypeName<typename T::key_type>() + "]" + TypeName<typename T::mapped_type>();
  } else {
    return detail::demangle(typeid(T).name());
  }
}

// The name of the type's kind, as Go's reflect.Kind prints it.
template <class T>
std::string KindName() {
  using detail::kIsMap;
  using detail::kIsOptional;
  using detail::kIsStdArray;
  using detail::kIsVector;
  if constexpr (std::same_as<T, bool>) {
    return "bool";
  } else if constexpr (std::integral<T> || std::floating_point<T>) {
    return TypeName<T>();
  } else if constexpr (std::same_as<T, std::string>) {
    return "string";
  } else if constexpr (kIsOptional<T>) {
    return "ptr";
  } else if constexpr (kIsVector<T>) {
    return "slice";
  } else if constexpr (kIsStdArray<T> || detail::DerivedByteArray<T>) {
    return "array";
  } else if constexpr (kIsMap<T>) {
    return "map";
  } else if constexpr (Record<T>) {
    return "struct";
  } else {
    return "struct";
  }
}

}  // namespace torrent::bencode
