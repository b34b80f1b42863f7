/*
 * Fills C++ values from RLP items, with the reading code picked from the target's type at compile
 * time. Stream::Decode checks the cached type error and then calls decodeValue, which reads
 * scalars itself; slices and arrays call back into it for each element, and records run one stored
 * decoder per field. ErrEndOfList doubles as a signal: it travels up unreworded until the loop
 * over the enclosing list takes it as the end of that list. Path parts are added to a DecodeError
 * on its way up. A failed decode can leave the target partly filled.
 */
#pragma once
// The type-driven decoder: Decode and DecodeBytes read one item into a value of any supported
// type (see traits.h), filling it in place. Stream errors that concern the value are reworded
// into DecodeError naming the type being filled and the path to it ("(T).B[2].X").

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "common/math/bigint.h"
#include "common/u256/int.h"
#include "rlp/errors.h"
#include "rlp/pools.h"
#include "rlp/stream.h"
#include "rlp/tags.h"
#include "rlp/traits.h"
#include "rlp/typecache.h"

namespace ostrim::rlp {

class Any;

// Decodes one whole item from input into target; bytes left over give ErrTrailingInput()
// (target already filled from the first item).
template <class T>
Error DecodeBytes(std::span<const std::uint8_t> input, T& target);
template <class T>
Error DecodeBytes(std::span<const std::uint8_t> input, T* target);

namespace detail {

Error decodeByteArray(Stream& s, std::span<std::uint8_t> out, TypeNameFn typ);
Result<math::BigInt> decodeBigIntValue(Stream& s);
Result<u256::Int> decodeUint256Value(Stream& s);
// The dynamic value (defined with Any).
Error decodeAny(Stream& s, Any& v);

// A plain function whose address fits TypeNameFn, so error helpers can take it without a string
// being built first.
template <class T>
std::string nameOf() {
  return typeName<T>();
}

// Points p at a value read from s: into its current target, or into a new one that replaces
// it only when reading succeeds.
template <class T>
Error decodeIntoPointer(Stream& s, T& p) {
  using E = PointerTarget<T>;
  // An existing target is filled in place, so a failure here can leave it half changed, unlike the
  // branches below, which touch p only after success.
  if (p) return decodeValue<E>(s, *p, Tags{});
  if constexpr (IsOptionalPtr<T>::value) {
    std::optional<E> fresh(std::in_place);
    if (Error err = decodeValue<E>(s, *fresh, Tags{})) return err;
    p = std::move(fresh);
  } else if constexpr (std::same_as<T, std::unique_ptr<E>>) {
    auto fresh = std::make_unique<E>();
    if (Error err = decodeValue<E>(s, *fresh, Tags{})) return err;
    p = std::move(fresh);
  } else {
    auto fresh = std::make_shared<E>();
    if (Error err = decodeValue<E>(s, *fresh, Tags{})) return err;
    p = std::move(fresh);
  }
  return Error();
}

// Stores a finished value behind p. An existing unique or shared target is assigned through, so
// other holders of the same shared_ptr see the new value; only a null pointer gets a new
// allocation.
template <class P, class V>
void setPointer(P& p, V&& value) {
  if constexpr (IsOptionalPtr<P>::value) {
    p = std::forward<V>(value);
  } else if constexpr (std::same_as<P, std::unique_ptr<PointerTarget<P>>>) {
    if (p) *p = std::forward<V>(value);
    else p = std::make_unique<PointerTarget<P>>(std::forward<V>(value));
  } else {
    if (p) *p = std::forward<V>(value);
    else p = std::make_shared<PointerTarget<P>>(std::forward<V>(value));
  }
}

// Reads the elements of the current list into v until the list ends; the vector grows by half
// its capacity (at least to 4) and elements it already holds are filled in place.
template <class T>
Error decodeSliceElems(Stream& s, T& v) {
  using E = typename T::value_type;
  std::size_t i = 0;
  for (;; ++i) {
    // Starting from no capacity, the requests run 4, 6, 9, 13, so growing one element at a time
    // does not reallocate at each step.
    if (i >= v.capacity()) v.reserve(std::max<std::size_t>(4, v.capacity() + v.capacity() / 2));
    if (i >= v.size()) v.resize(i + 1);
    Error err;
    if constexpr (std::same_as<E, bool>) {
      // The elements of std::vector<bool> are proxies that cannot bind to bool&, so the value goes
      // through a local and is stored only on success.
      bool b = false;
      err = decodeValue<bool>(s, b, Tags{});
      if (!err) v[i] = b;
    } else {
      err = decodeValue<E>(s, v[i], Tags{});
    }
    // This test must come before the general error test, because the normal end of the list also
    // arrives as an error value.
    if (err == ErrEndOfList()) break;
    if (err) {
      addErrorContext(err, "[" + std::to_string(i) + "]");
      return err;
    }
  }
  // Drops the slot made for the element that never came, along with old elements past the end. If
  // v held 5 and the list has 2, the loop stops at i = 2 and v shrinks to 2.
  if (i < v.size()) v.resize(i);
  return Error();
}

template <class T>
Error decodeListSlice(Stream& s, T& v) {
  auto size = s.List();
  // If the enclosing list has no more items, this is ErrEndOfList, which wrapStreamError passes
  // through so that the caller's loop can stop on it.
  if (!size) return wrapStreamError(size.error(), &nameOf<T>);
  if (*size == 0) {
    v = T{};
  } else if (Error err = decodeSliceElems(s, v)) {
    return err;
  }
  // No rewording for excess elements is needed: decodeSliceElems succeeds only after it has
  // reached the end of the list.
  return s.ListEnd();
}

template <class T>
Error decodeListArray(Stream& s, T& v) {
  using E = typename ArrayInfo<T>::Elem;
  constexpr std::size_t n = ArrayInfo<T>::size;
  if (auto size = s.List(); !size) return wrapStreamError(size.error(), &nameOf<T>);
  for (std::size_t i = 0; i < n; ++i) {
    Error err = decodeValue<E>(s, v[i], Tags{});
    // Here the end of the list is a real error, since all n elements are required. Returning it
    // raw would make an enclosing loop believe that its own list had ended.
    if (err == ErrEndOfList()) return newDecodeError("input list has too few elements", &nameOf<T>);
    if (err) {
      addErrorContext(err, "[" + std::to_string(i) + "]");
      return err;
    }
  }
  // Elements beyond n are noticed only here, when ListEnd finds the list unfinished; the error
  // becomes "input list has too many elements".
  return wrapStreamError(s.ListEnd(), &nameOf<T>);
}

template <class T>
Error decodeRecord(Stream& s, T& v) {
  const Entry<T>& e = cachedEntry<T>();
  // The type's build error is returned before any input is read.
  if (e.info.decoderErr) return e.info.decoderErr;
  const RecordInfo<T>& r = e.rec;
  if (auto size = s.List(); !size) return wrapStreamError(size.error(), &nameOf<T>);
  for (std::size_t i = 0; i < r.fields.size(); ++i) {
    const CodedField<T>& f = r.fields[i];
    Error err = f.decode(s, v, f.tags);
    if (err == ErrEndOfList()) {
      if (!f.optional) return newDecodeError("too few elements", &nameOf<T>);
      // Clears this field and all later ones, so a reused target keeps no old values. With fields
      // A, B, C where B and C are optional, a one-item list fills A, stops at i = 1 and zeroes B
      // and C.
      for (std::size_t j = i; j < r.fields.size(); ++j) r.fields[j].setZero(v);
      break;
    }
    if (err) {
      addErrorContext(err, "." + std::string(f.name));
      return err;
    }
  }
  return wrapStreamError(s.ListEnd(), &nameOf<T>);
}

// The first matching branch wins, so their order is part of the rules: big integers behind
// pointers are caught before general pointers, and a type's own DecodeRLP before the built-in
// handling of scalars, vectors and records.
template <class T>
Error decodeValue(Stream& s, T& v, const Tags& tags) {
  if constexpr (IsRawValue<T>) {
    auto raw = s.Raw();
    if (!raw) return raw.error();
    static_cast<std::vector<std::uint8_t>&>(v) = std::move(*raw);
    return Error();
  } else if constexpr (BigPointer<T> || IsBig<T>) {
    // The number is read completely before v is touched, so a failed read leaves the old value in
    // place.
    auto big = decodeBigIntValue(s);
    if (!big) return big.error();
    if constexpr (IsBig<T>) v = std::move(*big);
    else setPointer(v, std::move(*big));
    return Error();
  } else if constexpr (U256Pointer<T> || IsU256<T>) {
    auto word = decodeUint256Value(s);
    if (!word) return word.error();
    if constexpr (IsU256<T>) v = *word;
    else setPointer(v, *word);
    return Error();
  } else if constexpr (Pointer<T>) {
    if (tags.nilOK) {
      // Kind only peeks at the header, so a non-empty item is still there for decodeIntoPointer
      // below.
      auto [kind, size, err] = s.Kind();
      if (err) {
        v = T{};
        return wrapStreamError(err, &nameOf<T>);
      }
      // A single byte is a value even if its reported size is 0, so only an empty string (0x80) or
      // an empty list (0xC0) can stand for null.
      if (kind != Kind::Byte && size == 0) {
        if (kind != tags.nilKind) {
          return newDecodeError(
              Sprintf("wrong kind of empty value (got %v, want %v)", kind, tags.nilKind),
              &nameOf<T>);
        }
        // The empty item has to be taken off the stream, or the next read would see the same
        // header again.
        StreamAccess::consume(s);
        v = T{};
        return Error();
      }
    }
    return decodeIntoPointer(s, v);
  } else if constexpr (Decoder<T>) {
    return v.DecodeRLP(s);
  } else if constexpr (std::same_as<T, bool>) {
    auto b = s.Bool();
    if (!b) return wrapStreamError(b.error(), &nameOf<T>);
    v = *b;
    return Error();
  } else if constexpr (Uint<T>) {
    // The width of T in bits is the limit, 16 for a uint16_t for example, and the cast below
    // relies on it. ErrIntegerOverflow is reworded to "input string too long".
    auto u = s.uintBits(sizeof(T) * 8);
    if (!u) return wrapStreamError(u.error(), &nameOf<T>);
    v = static_cast<T>(*u);
    return Error();
  } else if constexpr (ByteVector<T>) {
    auto b = s.Bytes();
    if (!b) return wrapStreamError(b.error(), &nameOf<T>);
    if constexpr (std::same_as<typename T::value_type, std::uint8_t>) {
      static_cast<std::vector<std::uint8_t>&>(v) = std::move(*b);
    } else {
      v.resize(b->size());
      // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
      if (!b->empty()) std::memcpy(v.data(), b->data(), b->size());
    }
    return Error();
  } else if constexpr (ByteArray<T>) {
    return decodeByteArray(
        s, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(v.data()), ArrayInfo<T>::size),
        &nameOf<T>);
  } else if constexpr (Vector<T>) {
    // A tail field has no list header of its own and takes what is left of the enclosing list. If
    // one integer field precedes it, the list [7, 8, 9] gives 7 to that field and {8, 9} to the
    // tail. The record's ListEnd then closes the list.
    if (tags.tail) return decodeSliceElems(s, v);
    return decodeListSlice(s, v);
  } else if constexpr (Array<T>) {
    return decodeListArray(s, v);
  } else if constexpr (IsAny<T>) {
    return decodeAny(s, v);
  } else if constexpr (std::same_as<T, std::string>) {
    auto b = s.Bytes();
    if (!b) return wrapStreamError(b.error(), &nameOf<T>);
    v.assign(b->begin(), b->end());
    return Error();
  } else if constexpr (Record<T>) {
    return decodeRecord(s, v);
  } else {
    (void)s;
    (void)v;
    (void)tags;
    return notSerializable<T>();
  }
}

}  // namespace detail

template <class T>
Error Stream::Decode(T& target) {
  if (const Error& err = detail::cachedTypeInfo<T>().decoderErr) return err;
  Error err = detail::decodeValue<T>(*this, target, Tags{});
  // The root type is added last, and only if there is a path. Without one the message already
  // names the type that failed.
  if (auto* de = dynamic_cast<const DecodeError*>(err.get()); de && !de->ctx.empty()) {
    de->ctx.push_back("(" + detail::typeName<T>() + ")");
  }
  return err;
}

template <class T>
Error Stream::Decode(T* target) {
  if (!target) return ErrDecodeNullPointer();
  return Decode(*target);
}

template <class T>
Error DecodeBytes(std::span<const std::uint8_t> input, T& target) {
  auto s = decodeStreamPool().Get();
  // A pooled stream may have been used before, so it is pointed at the new input before anything
  // is read.
  s->Reset(input);
  if (Error err = s->Decode(target)) return err;
  if (s->unreadInput() > 0) return ErrTrailingInput();
  return Error();
}

template <class T>
Error DecodeBytes(std::span<const std::uint8_t> input, T* target) {
  // The null check comes before a stream is taken from the pool.
  if (!target) return ErrDecodeNullPointer();
  return DecodeBytes(input, *target);
}

}  // namespace ostrim::rlp

#include "rlp/rlp.h"
