/*
 * Walks a typed value and writes its bencode form to a stream or a byte vector. Encode starts the
 * walk, and reflectValue picks a branch by type at compile time, calling itself for elements, map
 * values and record fields. Records go through a field table, built once per type and sorted by
 * key, whose entries hold the functions that test and write one field. Failures raised at any
 * depth travel as a private exception, which Encode turns back into a returned error.
 */
#pragma once
// Bencode encoding of typed values: dictionary keys in ascending byte order, integers in shortest
// decimal form, and what a self-encoding type gives written unchecked.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "torrent/bencode/errors.h"
#include "torrent/bencode/tags.h"
#include "torrent/bencode/traits.h"
#include "torrent/bencode/value.h"
#include "torrent/io/io.h"

namespace torrent::bencode {

class Encoder;

namespace detail {

// Lets a type answer for itself whether it is empty; IsEmptyValue asks this before it looks at the
// type's shape.
template <class T>
concept HasEmptiness = requires(const T& v) {
  { v.IsEmptyForBencode() } -> std::convertible_to<bool>;
};

// Views the storage of v without copying, so the result holds only while v lives unchanged. The
// size is counted in elements, which equals bytes only when elements are one byte wide.
template <class T>
std::span<const std::uint8_t> asByteSpan(const T& v) {
  return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(std::data(v)),
                                       std::size(v));
}

}  // namespace detail

// Whether "omitempty" leaves the value out: false, zero, "", a null reference or dynamic value,
// an empty (Go: nil) map or sequence, a fixed array or record whose parts are all empty.
template <class T>
bool IsEmptyValue(const T& v);

// Holds the fields of record type R in the order they are written. Encoder befriends it because
// the stored functions call the private reflectValue.
template <class R>
struct RecordEncoding {
  struct Entry {
    std::string key;
    bool omitEmpty = false;
    // Kept for fields without "omitempty" too, since the emptiness of a whole record depends on
    // all of its fields.
    std::function<bool(const R&)> empty;
    std::function<void(Encoder&, const R&)> write;
  };

  static void collect(std::vector<Entry>& out);
  static const std::vector<Entry>& fields() {
    // Built on first use and then shared by all encoders; the language makes that initialisation
    // thread-safe.
    static const std::vector<Entry> sorted = [] {
      std::vector<Entry> list;
      collect(list);
      // Strings compare as unsigned bytes, so "piece length" goes before "pieces": the space (32)
      // is less than 's' (115). Sorting after collection puts inherited fields in their place
      // among the record's own.
      std::stable_sort(list.begin(), list.end(),
                       [](const Entry& a, const Entry& b) { return a.key < b.key; });
      return list;
    }();
    return sorted;
  }
};

// Keeps nothing between calls but its destination, so successive Encode calls append one value
// after another. The destination is not owned and must outlive the encoder.
class Encoder {
 public:
  explicit Encoder(io::Writer& w) : w_(&w) {}
  // Appends straight to a byte vector (what Marshal uses).
  explicit Encoder(std::vector<std::uint8_t>& out) : out_(&out) {}

  // Writes the value's encoding. Output already written stays written on failure.
  template <class T>
  Error Encode(const T& v);
  // A null literal writes nothing and counts as success.
  Error Encode(std::nullptr_t) { return {}; }

 private:
  struct Raised {
    Error err;
  };
  template <class R>
  friend struct RecordEncoding;

  [[noreturn]] static void raise(Error err) { throw Raised{std::move(err)}; }
  void put(const std::uint8_t* p, std::size_t n);
  void put(std::string_view s) { put(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }
  void putByte(char c) { put(reinterpret_cast<const std::uint8_t*>(&c), 1); }
  void writeInt(std::int64_t v);
  void writeUint(std::uint64_t v);
  void writeString(std::span<const std::uint8_t> bytes);
  void writeString(std::string_view s) {
    writeString(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  }
  void writeValue(const Value& v);

  template <class T>
  void reflectValue(const T& v);

  // Exactly one of these two is set, depending on the constructor; put tests out_ first and
  // otherwise uses w_.
  io::Writer* w_ = nullptr;
  std::vector<std::uint8_t>* out_ = nullptr;
};

template <class R>
void RecordEncoding<R>::collect(std::vector<Entry>& out) {
  using namespace boost::describe;
  boost::mp11::mp_for_each<describe_bases<R, mod_public>>([&](auto base) {
    using B = typename decltype(base)::type;
    // Collecting from the base recursively brings in the bases of that base as well; each level
    // wraps the functions once more to convert the reference.
    std::vector<typename RecordEncoding<B>::Entry> inner;
    RecordEncoding<B>::collect(inner);
    for (auto& e : inner) {
      // Copied into the wrappers because inner is gone once this base is done, while the table
      // lives on.
      auto empty = e.empty;
      auto write = e.write;
      out.push_back(Entry{e.key, e.omitEmpty,
                          [empty](const R& r) { return empty(static_cast<const B&>(r)); },
                          [write](Encoder& enc, const R& r) { write(enc, static_cast<const B&>(r)); }});
    }
  });
  boost::mp11::mp_for_each<describe_members<R, mod_public>>([&](auto member) {
    const Tag tag(detail::tagTextFor<R>(member.name));
    if (tag.Ignore()) return;
    constexpr auto mp = decltype(member)::pointer;
    out.push_back(Entry{tag.Key(member.name), tag.OmitEmpty(),
                        [](const R& r) { return IsEmptyValue(r.*mp); },
                        [](Encoder& enc, const R& r) { enc.reflectValue(r.*mp); }});
  });
}

template <class T>
bool IsEmptyValue(const T& v) {
  if constexpr (detail::HasEmptiness<T>) {
    return v.IsEmptyForBencode();
  } else if constexpr (std::same_as<T, bool>) {
    return !v;
  } else if constexpr (std::integral<T> || std::floating_point<T>) {
    return v == 0;
  } else if constexpr (std::same_as<T, std::string>) {
    return v.empty();
  } else if constexpr (std::same_as<T, BigInt>) {
    return v.IsZero();
  } else if constexpr (std::same_as<T, Value>) {
    return v.IsNil();
  } else if constexpr (detail::kIsOptional<T>) {
    return !v.has_value();
  } else if constexpr (detail::kIsVector<T> || detail::kIsMap<T>) {
    return v.empty();
  } else if constexpr (detail::ByteArray<T>) {
    // An array of 20 zero bytes counts as empty, and so does one of length 0.
    const auto& arr = detail::fixedArrayBase(v);
    return std::all_of(arr.begin(), arr.end(), [](std::uint8_t b) { return b == 0; });
  } else if constexpr (detail::kIsStdArray<T>) {
    return std::all_of(v.begin(), v.end(), [](const auto& e) { return IsEmptyValue(e); });
  } else if constexpr (Record<T>) {
    bool empty = true;
    // Asks about each field whatever its own "omitempty" flag says; a record without fields counts
    // as empty.
    for (const auto& e : RecordEncoding<T>::fields()) {
      if (!e.empty(v)) empty = false;
    }
    return empty;
  } else {
    return false;
  }
}

template <class T>
Error Encoder::Encode(const T& v) {
  try {
    if constexpr (std::same_as<T, Value>) {
      // A top-level absent dynamic value writes nothing, like an absent value.
      if (v.IsNil()) return {};
    }
    reflectValue(v);
    return {};
  } catch (const Raised& r) {
    return r.err;
  }
}

// The order of the tests matters. A type that encodes itself wins over its shape, and byte vectors
// and byte arrays come before general sequences, so the bytes 1 and 2 become a string of length 2
// and not li1ei2ee.
template <class T>
void Encoder::reflectValue(const T& v) {
  if constexpr (Marshaler<T>) {
    auto got = v.MarshalBencode();
    if (!got) raise(ostrim::MakeError<MarshalerError>(TypeName<T>(), got.error()));
    const auto bytes = detail::asByteSpan(*got);
    put(bytes.data(), bytes.size());
  } else if constexpr (std::same_as<T, BigInt>) {
    putByte('i');
    put(v.String());
    putByte('e');
  } else if constexpr (std::same_as<T, bool>) {
    put(v ? std::string_view("i1e") : std::string_view("i0e"));
  } else if constexpr (detail::SignedInt<T>) {
    putByte('i');
    writeInt(static_cast<std::int64_t>(v));
    putByte('e');
  } else if constexpr (detail::UnsignedInt<T>) {
    putByte('i');
    writeUint(static_cast<std::uint64_t>(v));
    putByte('e');
  } else if constexpr (detail::kIsByteVector<T>) {
    writeString(std::span<const std::uint8_t>(v));
  } else if constexpr (detail::ByteArray<T>) {
    const auto& arr = detail::fixedArrayBase(v);
    writeString(std::span<const std::uint8_t>(arr.data(), arr.size()));
  } else if constexpr (detail::kIsVector<T> || detail::kIsStdArray<T>) {
    putByte('l');
    for (const auto& e : v) {
      // Elements of a vector of bool may be proxy objects; the cast hands reflectValue a plain
      // bool.
      if constexpr (std::same_as<T, std::vector<bool>>) {
        reflectValue(static_cast<bool>(e));
      } else {
        reflectValue(e);
      }
    }
    putByte('e');
  } else if constexpr (std::same_as<T, Value>) {
    writeValue(v);
  } else if constexpr (detail::kIsMap<T>) {
    // Decided by the type alone, so even an empty map with other keys fails.
    if constexpr (!StringKeyedMap<T>) {
      raise(ostrim::MakeError<MarshalTypeError>(TypeName<T>()));
    } else {
      putByte('d');
      for (const auto& [k, e] : v) {
        writeString(k);
        reflectValue(e);
      }
      putByte('e');
    }
  } else if constexpr (detail::kIsOptional<T>) {
    if (v) {
      reflectValue(*v);
    } else {
      // Something must follow a key already written, so the default value stands in: an absent
      // optional of int64_t becomes i0e. A field tagged "omitempty" is skipped before it gets
      // here.
      reflectValue(typename T::value_type{});
    }
  } else if constexpr (std::same_as<T, std::string> || std::same_as<T, std::string_view>) {
    writeString(std::string_view(v));
  } else if constexpr (Record<T>) {
    putByte('d');
    for (const auto& e : RecordEncoding<T>::fields()) {
      // Key and value are skipped together, which keeps the dictionary in pairs.
      if (e.omitEmpty && e.empty(v)) continue;
      writeString(e.key);
      e.write(*this, v);
    }
    putByte('e');
  } else {
    raise(ostrim::MakeError<MarshalTypeError>(TypeName<T>()));
  }
}

}  // namespace torrent::bencode
