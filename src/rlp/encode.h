#pragma once
// The encoder: Encode and EncodeToBytes turn a value of any supported type (see traits.h) into
// its RLP encoding, with the rules chosen per type at compile time and the per-type decisions
// (fields, tags, build errors) taken once in the type cache.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "common/math/bigint.h"
#include "common/u256/int.h"
#include "rlp/encbuf.h"
#include "rlp/errors.h"
#include "rlp/io.h"
#include "rlp/pools.h"
#include "rlp/tags.h"
#include "rlp/traits.h"
#include "rlp/typecache.h"

namespace ostrim::rlp {

class Any;

// "rlp: cannot encode negative *big.Int".
const Error& ErrNegativeBigInt();

// Writes the encoding of val to w. When w is the encode buffer handed to an EncodeRLP, val is
// encoded into it in place. Otherwise nothing reaches w unless encoding succeeds.
template <class T>
Error Encode(Writer& w, const T& val);

// The encoding of val in a new vector of exactly its length.
template <class T>
Result<std::vector<std::uint8_t>> EncodeToBytes(const T& val);

// Hand-written single-item codecs over a caller's scratch buffer; they return the first write
// error.
// i as an RLP integer; b holds at least 9 bytes.
Error EncodeInt(std::uint64_t i, Writer& w, std::span<std::uint8_t> b);
// "rlp: big integer too large for EncodeBigInt": a value of 56 bytes or more, or one that does
// not fit the scratch buffer.
const Error& ErrBigIntTooLarge();
// A big integer's magnitude (the sign is not looked at; null gives 0x80) in the short string
// form; b holds at least 1 + its byte length (33 for 256-bit values).
Error EncodeBigInt(const math::BigInt* i, Writer& w, std::span<std::uint8_t> b);
// s as an RLP string; b holds at least 9 bytes.
Error EncodeString(std::span<const std::uint8_t> s, Writer& w, std::span<std::uint8_t> b);
// The header of a string of size bytes; b holds at least 9 bytes.
Error EncodeStringSizePrefix(std::uint64_t size, Writer& w, std::span<std::uint8_t> b);
// The payload length of i's string form: 0 below 128, else its byte length.
std::size_t BigIntLenExcludingHead(const math::BigInt& i);

namespace detail {

Error writeBigInt(const math::BigInt& v, EncBuffer& b);
void writeUint256(const u256::Int& v, EncBuffer& b);
Error unaddressableError(const std::string& typeName);
// The dynamic value's writer (defined with Any).
Error writeAny(const Any& v, EncBuffer& b);

template <class T>
std::span<const std::uint8_t> byteSpan(const T& v) {
  return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(v.data()), v.size());
}

template <class T>
void writeNull(EncBuffer& b, Kind kind) {
  if (kind == Kind::String) {
    b.str.push_back(0x80);
  } else {
    b.listEnd(b.list());
  }
}

template <class T>
Error writeRecord(const T& v, EncBuffer& b, bool addressable) {
  const Entry<T>& e = cachedEntry<T>();
  // A record whose build failed may still be reached through a pointer to itself that was
  // built while it was under construction.
  if (e.info.writerErr) return e.info.writerErr;
  const RecordInfo<T>& r = e.rec;
  std::size_t count = r.fields.size();
  if (r.firstOptional != RecordInfo<T>::kNone) {
    while (count > r.firstOptional && r.fields[count - 1].isZero(v)) --count;
  }
  const std::size_t index = b.list();
  for (std::size_t i = 0; i < count; ++i) {
    const CodedField<T>& f = r.fields[i];
    if (Error err = f.write(v, b, f.tags, addressable)) return err;
  }
  b.listEnd(index);
  return Error();
}

template <class T>
Error writeValue(const T& v, EncBuffer& b, const Tags& tags, bool addressable) {
  if constexpr (IsRawValue<T>) {
    b.str.insert(b.str.end(), v.begin(), v.end());
    return Error();
  } else if constexpr (BigPointer<T>) {
    if (!v) {
      b.str.push_back(0x80);
      return Error();
    }
    return writeBigInt(*v, b);
  } else if constexpr (IsBig<T>) {
    return writeBigInt(v, b);
  } else if constexpr (U256Pointer<T>) {
    if (!v) {
      b.str.push_back(0x80);
    } else {
      writeUint256(*v, b);
    }
    return Error();
  } else if constexpr (IsU256<T>) {
    writeUint256(v, b);
    return Error();
  } else if constexpr (Pointer<T>) {
    using E = PointerTarget<T>;
    if (!v) {
      writeNull<E>(b, tags.nilOK ? tags.nilKind : defaultNilKind<E>());
      return Error();
    }
    return writeValue<E>(*v, b, Tags{}, true);
  } else if constexpr (Encoder<T>) {
    if constexpr (ConstEncoder<T>) {
      return v.EncodeRLP(b);
    } else {
      if (!addressable) return unaddressableError(typeName<T>());
      // A pointer-method encoder reached through an addressable place; it does not change the
      // value it writes.
      return const_cast<T&>(v).EncodeRLP(b);
    }
  } else if constexpr (Uint<T>) {
    b.encodeUint(static_cast<std::uint64_t>(v));
    return Error();
  } else if constexpr (std::same_as<T, bool>) {
    b.str.push_back(v ? 0x01 : 0x80);
    return Error();
  } else if constexpr (std::same_as<T, std::string>) {
    b.encodeString(byteSpan(v));
    return Error();
  } else if constexpr (ByteVector<T>) {
    b.encodeString(byteSpan(v));
    return Error();
  } else if constexpr (ByteArray<T>) {
    constexpr std::size_t n = ArrayInfo<T>::size;
    if constexpr (n == 0) {
      b.str.push_back(0x80);
    } else if constexpr (n == 1) {
      const auto e = static_cast<std::uint8_t>(v[0]);
      if (e >= 0x80) b.str.push_back(0x81);
      b.str.push_back(e);
    } else {
      b.encodeStringHeader(n);
      const std::size_t at = b.str.size();
      b.str.resize(at + n);
      std::memcpy(b.str.data() + at, v.data(), n);
    }
    return Error();
  } else if constexpr (Vector<T> || Array<T>) {
    using E = typename ElemOf<T>::type;
    const bool elemAddressable = Vector<T> || addressable;
    if (tags.tail) {
      for (const E& e : v) {
        if (Error err = writeValue<E>(e, b, Tags{}, elemAddressable)) return err;
      }
      return Error();
    }
    const std::size_t index = b.list();
    Error err;
    for (const E& e : v) {
      if ((err = writeValue<E>(e, b, Tags{}, elemAddressable))) break;
    }
    b.listEnd(index);
    return err;
  } else if constexpr (IsAny<T>) {
    return writeAny(v, b);
  } else if constexpr (Record<T>) {
    return writeRecord(v, b, addressable);
  } else {
    (void)v;
    (void)b;
    (void)tags;
    (void)addressable;
    return notSerializable<T>();
  }
}

// Encodes val into b as a top-level value (not addressable).
template <class T>
Error encodeInto(EncBuffer& b, const T& val) {
  if (const Error& err = cachedTypeInfo<T>().writerErr) return err;
  return writeValue<T>(val, b, Tags{}, false);
}

}  // namespace detail

template <class T>
Error Encode(Writer& w, const T& val) {
  if (auto* buf = dynamic_cast<EncBuffer*>(&w)) return detail::encodeInto(*buf, val);
  auto buf = encBufferPool().Get();
  buf->reset();
  if (Error err = detail::encodeInto(*buf, val)) return err;
  return buf->toWriter(w);
}

template <class T>
Result<std::vector<std::uint8_t>> EncodeToBytes(const T& val) {
  auto buf = encBufferPool().Get();
  buf->reset();
  if (Error err = detail::encodeInto(*buf, val)) return std::unexpected(err);
  return buf->toBytes();
}

}  // namespace ostrim::rlp

#include "rlp/rlp.h"
