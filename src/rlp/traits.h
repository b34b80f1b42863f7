#pragma once
// How C++ types map onto the codec's kinds of values. Both directions test them in the same
// order, so they are decided here once:
//   - pointers: std::optional<T>, std::unique_ptr<T>, std::shared_ptr<T> (null is a nil pointer);
//   - big integers: math::BigInt; 256-bit words: u256::Int;
//   - unsigned integers: the unsigned integral types (not bool or the character types) and
//     enumerations with an unsigned underlying type; bytes are those of 8 bits (std::byte too);
//   - vectors: std::vector<E> and classes derived from one (hexutility::Bytes);
//   - arrays: std::array<E, N> and the fixed-size byte types (common::Address, Hash, ...);
//   - text: std::string; the dynamic value: Any; records: Boost.Describe'd classes;
//   - a type with `Error EncodeRLP(Writer&) const` writes itself; one whose EncodeRLP is not
//     const counts as a pointer method (callable only on addressable values) and must not change
//     the value; a type with `Error DecodeRLP(Stream&)` reads itself.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "base/json_decode.h"
#include "common/fixed_bytes.h"
#include "common/math/bigint.h"
#include "common/u256/int.h"
#include "rlp/io.h"
#include "rlp/kind.h"
#include "rlp/raw.h"

namespace ostrim::rlp {

class Stream;
class Any;

namespace detail {

template <class T>
struct PointerTraits : std::false_type {};
template <class T>
struct PointerTraits<std::optional<T>> : std::true_type {
  using Target = T;
};
template <class T>
struct PointerTraits<std::unique_ptr<T>> : std::true_type {
  using Target = T;
};
template <class T>
struct PointerTraits<std::shared_ptr<T>> : std::true_type {
  using Target = T;
};

template <class T>
concept Pointer = PointerTraits<T>::value;
template <class T>
struct IsOptionalPtr : std::false_type {};
template <class T>
struct IsOptionalPtr<std::optional<T>> : std::true_type {};
template <Pointer T>
using PointerTarget = typename PointerTraits<T>::Target;

template <class T>
concept IsRawValue = std::same_as<T, RawValue>;
template <class T>
concept IsBig = std::same_as<T, math::BigInt>;
template <class T>
concept IsU256 = std::same_as<T, u256::Int>;
template <class T>
concept IsAny = std::same_as<T, Any>;

template <class T>
concept BigPointer = Pointer<T> && IsBig<PointerTarget<T>>;
template <class T>
concept U256Pointer = Pointer<T> && IsU256<PointerTarget<T>>;

template <class T>
concept CharType = std::same_as<T, char> || std::same_as<T, signed char> ||
                   std::same_as<T, wchar_t> || std::same_as<T, char8_t> ||
                   std::same_as<T, char16_t> || std::same_as<T, char32_t>;

template <class T>
struct UnsignedEnum : std::false_type {};
template <class T>
  requires std::is_enum_v<T>
struct UnsignedEnum<T>
    : std::bool_constant<std::is_unsigned_v<std::underlying_type_t<T>> &&
                         !std::same_as<std::underlying_type_t<T>, bool>> {};

template <class T>
concept Uint = (std::unsigned_integral<T> && !std::same_as<T, bool> && !CharType<T>) ||
               UnsignedEnum<T>::value;

template <class T>
concept Byte = Uint<T> && sizeof(T) == 1;

// std::vector<bool> included: its elements are proxies, which the element decoder handles.
template <class T>
concept Vector = requires { typename T::value_type; } &&
                 std::derived_from<T, std::vector<typename T::value_type>>;

template <class T>
struct StdArrayTraits : std::false_type {};
template <class E, std::size_t N>
struct StdArrayTraits<std::array<E, N>> : std::true_type {
  using Elem = E;
  static constexpr std::size_t size = N;
};

template <class T>
concept Array = StdArrayTraits<T>::value || common::FixedBytesType<T>;

template <class T>
struct ArrayInfo;
template <class T>
  requires StdArrayTraits<T>::value
struct ArrayInfo<T> {
  using Elem = typename StdArrayTraits<T>::Elem;
  static constexpr std::size_t size = StdArrayTraits<T>::size;
};
template <common::FixedBytesType T>
struct ArrayInfo<T> {
  using Elem = std::uint8_t;
  static constexpr std::size_t size = T::kLength;
};

template <class T>
struct ElemOf {
  using type = void;
};
template <Vector T>
struct ElemOf<T> {
  using type = typename T::value_type;
};
template <Array T>
struct ElemOf<T> {
  using type = typename ArrayInfo<T>::Elem;
};

template <class T>
concept ByteVector = Vector<T> && Byte<typename T::value_type>;
template <class T>
concept ByteArray = Array<T> && Byte<typename ArrayInfo<T>::Elem>;

template <class T>
concept Record = std::is_class_v<T> && boost::describe::has_describe_members<T>::value;

template <class T>
concept ConstEncoder = requires(const T& v, Writer& w) {
  { v.EncodeRLP(w) } -> std::same_as<Error>;
};
template <class T>
concept AddressEncoder = requires(T& v, Writer& w) {
  { v.EncodeRLP(w) } -> std::same_as<Error>;
};
template <class T>
concept Encoder = ConstEncoder<T> || AddressEncoder<T>;
template <class T>
concept Decoder = requires(T& v, Stream& s) {
  { v.DecodeRLP(s) } -> std::same_as<Error>;
};

template <class T>
concept HasIsZero = requires(const T& v) {
  { v.IsZero() } -> std::convertible_to<bool>;
};

template <class T>
concept HasOwnName = requires {
  { T::goTypeName() } -> std::convertible_to<std::string_view>;
};

template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};

// The Go-style name of a type in error texts: "uint64", "[]uint8", "*big.Int", "[4]uint8",
// "rlp.RawValue", "common.Hash", records by their namespace and name ("rlp.Header").
template <class T>
std::string typeName() {
  if constexpr (IsBig<T>) return "big.Int";
  else if constexpr (IsU256<T>) return "uint256.Int";
  else if constexpr (IsAny<T>) return "interface {}";
  else if constexpr (Pointer<T>) return "*" + typeName<PointerTarget<T>>();
  else if constexpr (HasOwnName<T>) return std::string(T::goTypeName());
  else if constexpr (std::same_as<T, bool>) return "bool";
  else if constexpr (std::same_as<T, std::byte>) return "uint8";
  else if constexpr (std::same_as<T, std::string>) return "string";
  else if constexpr (std::same_as<T, float>) return "float32";
  else if constexpr (std::same_as<T, double>) return "float64";
  else if constexpr (std::integral<T> && !CharType<T>)
    return std::string(std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
  else if constexpr (Vector<T>)
    return "[]" + typeName<typename T::value_type>();
  else if constexpr (StdArrayTraits<T>::value)
    return "[" + std::to_string(ArrayInfo<T>::size) + "]" + typeName<typename ArrayInfo<T>::Elem>();
  else if constexpr (IsMap<T>::value)
    return "map[" + typeName<typename T::key_type>() + "]" + typeName<typename T::mapped_type>();
  else return json_detail::prettyName<T>();
}

// The empty item a nil pointer to T stands for when its field has no nil tag.
template <class T>
constexpr Kind defaultNilKind() {
  if constexpr (std::same_as<T, bool> || Uint<T> || std::same_as<T, std::string> ||
                ByteVector<T> || ByteArray<T>) {
    return Kind::String;
  } else {
    return Kind::List;
  }
}

// The zero value test of optional fields: nil pointers and dynamic values, empty vectors (a
// std::vector cannot tell nil from empty, so an optional field holds a vector in std::optional:
// see structFields), numeric 0, false, empty text, and arrays and records whose elements or
// fields are all zero.
template <class T>
bool isZero(const T& v);

template <class T>
bool isZeroRecord(const T& v) {
  using Ds = boost::describe::describe_members<T, boost::describe::mod_any_access>;
  bool zero = true;
  boost::mp11::mp_for_each<Ds>([&](auto d) {
    if (zero) zero = isZero(v.*d.pointer);
  });
  return zero;
}

template <class T>
bool isZero(const T& v) {
  if constexpr (Pointer<T>) return !v;
  else if constexpr (IsAny<T>) return v.IsNull();
  else if constexpr (Vector<T> || std::same_as<T, std::string>) return v.empty();
  else if constexpr (std::same_as<T, bool>) return !v;
  else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) return v == T{};
  else if constexpr (IsBig<T> || IsU256<T> || common::FixedBytesType<T>) return v.IsZero();
  else if constexpr (StdArrayTraits<T>::value) {
    for (const auto& e : v) {
      if (!isZero(e)) return false;
    }
    return true;
  } else if constexpr (Record<T>) return isZeroRecord(v);
  else if constexpr (HasIsZero<T>) return v.IsZero();
  else if constexpr (std::equality_comparable<T> && std::default_initializable<T>) return v == T{};
  else return false;
}

}  // namespace detail
}  // namespace ostrim::rlp
