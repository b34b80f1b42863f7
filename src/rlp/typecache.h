#pragma once
// The type cache: for every type the codec meets, the decision whether each direction can handle
// it (the build error, cached like a success), and for records the list of coded fields with
// their parsed tags. Every per-type decision is taken here once, so that encoding and decoding
// walk precomputed tables.
//
// Each type has one entry in static storage, constant-initialised and never destroyed. An entry
// is built under one process-wide lock, held across the whole recursive build of a type; the
// entry is marked as under construction before its build starts, so a type that contains itself
// finds its own entry (with no error yet) and the build ends. Built entries never change and are
// read without the lock.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "base/error.h"
#include "base/format.h"
#include "rlp/errors.h"
#include "rlp/fwd.h"
#include "rlp/tags.h"
#include "rlp/traits.h"

namespace ostrim::rlp::detail {

struct TypeInfo {
  Error decoderErr;
  Error writerErr;
};

// One record field that takes part in the codec, with what its two directions need.
template <class T>
struct CodedField {
  std::size_t index;      // position among the record's described public members
  std::string_view name;
  Tags tags;
  bool optional;
  const TypeInfo& (*info)();  // the field type's entry (read only while building)
  Error (*write)(const T&, EncBuffer&, const Tags&, bool);
  Error (*decode)(Stream&, T&, const Tags&);
  bool (*isZero)(const T&);
  void (*setZero)(T&);
};

template <class T>
struct RecordInfo {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  Error fieldsErr;  // a tag error or the "optional" rule
  std::vector<CodedField<T>> fields;
  std::size_t firstOptional = kNone;  // index into fields
};

enum : int { kUnbuilt = 0, kBuilding = 1, kBuilt = 2 };

template <class T>
struct Entry {
  std::atomic<int> status{kUnbuilt};
  TypeInfo info;
  RecordInfo<T> rec;  // records only
};

// Static storage whose object is never destroyed: handles to built entries stay valid while
// other threads run during process exit.
template <class T>
struct EntryStorage {
  union {
    Entry<T> entry;
  };
  constexpr EntryStorage() : entry() {}
  ~EntryStorage() {}
};

template <class T>
Entry<T>& entryOf() {
  static constinit EntryStorage<T> storage;
  return storage.entry;
}

std::mutex& typeCacheLock();

template <class T>
const Entry<T>& cachedEntry1();

// The entry of T, built on first use.
template <class T>
const Entry<T>& cachedEntry() {
  Entry<T>& e = entryOf<T>();
  if (e.status.load(std::memory_order_acquire) == kBuilt) return e;
  std::lock_guard lock(typeCacheLock());
  return cachedEntry1<T>();
}

template <class T>
const TypeInfo& cachedTypeInfo() {
  return cachedEntry<T>().info;
}

// Tag tables.
template <class T>
concept HasMemberTags = requires { T::rlpTags(); };
template <class T>
concept HasFreeTags = requires { rlpTags(std::type_identity<T>{}); };

template <class T>
constexpr auto tagsOf() {
  if constexpr (HasMemberTags<T>) return T::rlpTags();
  else if constexpr (HasFreeTags<T>) return rlpTags(std::type_identity<T>{});
  else return std::array<FieldTag, 0>{};
}

template <class T>
using PublicMembers = boost::describe::describe_members<T, boost::describe::mod_public>;

// Whether every entry of T's tag table names a described public member.
template <class T>
constexpr bool tagsNameMembers() {
  for (const FieldTag& t : tagsOf<T>()) {
    bool found = false;
    boost::mp11::mp_for_each<PublicMembers<T>>([&](auto d) {
      if (std::string_view(d.name) == t.field) found = true;
    });
    if (!found) return false;
  }
  return true;
}

template <class T>
constexpr std::string_view tagTextOf(std::string_view field) {
  for (const FieldTag& t : tagsOf<T>()) {
    if (t.field == field) return t.tag;
  }
  return {};
}

template <class T, class D>
using MemberType = std::remove_cvref_t<decltype(std::declval<T&>().*D::pointer)>;

template <class T, class D>
Error writeMember(const T& v, EncBuffer& b, const Tags& tags, bool addressable) {
  return writeValue<MemberType<T, D>>(v.*D::pointer, b, tags, addressable);
}
template <class T, class D>
Error decodeMember(Stream& s, T& v, const Tags& tags) {
  return decodeValue<MemberType<T, D>>(s, v.*D::pointer, tags);
}
template <class T, class D>
bool isZeroMember(const T& v) {
  return isZero(v.*D::pointer);
}
template <class T, class D>
void setZeroMember(T& v) {
  v.*D::pointer = MemberType<T, D>{};
}
template <class M>
const TypeInfo& infoOf1() {
  return cachedEntry1<M>().info;
}

template <class M>
FieldShape shapeOf() {
  FieldShape s;
  s.isPointer = Pointer<M>;
  s.isSlice = Vector<M>;
  if constexpr (Pointer<M>) s.targetNilKind = defaultNilKind<PointerTarget<M>>();
  return s;
}

// Which members are coded, with their tags; the build lock is held.
template <class T>
RecordInfo<T> structFields() {
  static_assert(tagsNameMembers<T>(), "an rlp tag names no described public member");
  using Ds = PublicMembers<T>;
  constexpr std::size_t n = boost::mp11::mp_size<Ds>::value;
  RecordInfo<T> r;
  const std::string recordName = typeName<T>();
  std::size_t index = 0;
  bool sawOptional = false;
  boost::mp11::mp_for_each<Ds>([&](auto d) {
    using D = decltype(d);
    using M = MemberType<T, D>;
    const std::size_t i = index++;
    if (r.fieldsErr) return;
    auto ts = parseStructTag(recordName, D::name, tagTextOf<T>(D::name), i + 1 == n, shapeOf<M>());
    if (!ts) {
      r.fieldsErr = ts.error();
      return;
    }
    if (ts->ignored) return;
    if constexpr (Vector<M>) {
      // An empty vector that is present is written, an absent one dropped; std::vector alone
      // has no absent state, so encoding and decoding could not agree on the item's presence.
      if (ts->optional) {
        r.fieldsErr = Errorf(
            "rlp: optional struct field %v.%s is a vector: hold it in std::optional", recordName,
            D::name);
        return;
      }
    }
    if (ts->optional || ts->tail) {
      sawOptional = true;
    } else if (sawOptional) {
      r.fieldsErr =
          Errorf("rlp: struct field %v.%s needs \"optional\" tag", recordName, D::name);
      return;
    }
    cachedEntry1<M>();
    r.fields.push_back(CodedField<T>{i, D::name, *ts, ts->optional, &infoOf1<M>,
                                     &writeMember<T, D>, &decodeMember<T, D>,
                                     &isZeroMember<T, D>, &setZeroMember<T, D>});
  });
  if (!r.fieldsErr) {
    for (std::size_t i = 0; i < r.fields.size(); ++i) {
      if (r.fields[i].optional) {
        r.firstOptional = i;
        break;
      }
    }
  }
  return r;
}

template <class T>
Error recordBuildError(const RecordInfo<T>& r, Error TypeInfo::*direction) {
  if (r.fieldsErr) return r.fieldsErr;
  for (const CodedField<T>& f : r.fields) {
    if (const Error& err = f.info().*direction) {
      return MakeError<StructFieldError>(typeName<T>(), static_cast<std::ptrdiff_t>(f.index),
                                         std::string(f.name), err);
    }
  }
  return Error();
}

template <class T>
const Error& notSerializable() {
  static const Error e = notSerializableError(typeName<T>());
  return e;
}

// The decoding rules in order; the first that matches decides.
template <class T>
Error makeDecoderErr(const Entry<T>& e) {
  if constexpr (IsRawValue<T> || BigPointer<T> || IsBig<T> || U256Pointer<T> || IsU256<T>) {
    return Error();
  } else if constexpr (Pointer<T>) {
    return cachedEntry1<PointerTarget<T>>().info.decoderErr;
  } else if constexpr (Decoder<T> || std::same_as<T, bool> || Uint<T>) {
    return Error();
  } else if constexpr (Vector<T> || Array<T>) {
    using E = typename ElemOf<T>::type;
    if constexpr (Byte<E>) return Error();
    else return cachedEntry1<E>().info.decoderErr;
  } else if constexpr (IsAny<T> || std::same_as<T, std::string>) {
    return Error();
  } else if constexpr (Record<T>) {
    return recordBuildError(e.rec, &TypeInfo::decoderErr);
  } else {
    (void)e;
    return notSerializable<T>();
  }
}

// The encoding rules in order; the first that matches decides.
template <class T>
Error makeWriterErr(const Entry<T>& e) {
  if constexpr (IsRawValue<T> || BigPointer<T> || IsBig<T> || U256Pointer<T> || IsU256<T>) {
    return Error();
  } else if constexpr (Pointer<T>) {
    return cachedEntry1<PointerTarget<T>>().info.writerErr;
  } else if constexpr (Encoder<T> || Uint<T> || std::same_as<T, bool> ||
                       std::same_as<T, std::string> || ByteVector<T> || ByteArray<T>) {
    return Error();
  } else if constexpr (Vector<T> || Array<T>) {
    return cachedEntry1<typename ElemOf<T>::type>().info.writerErr;
  } else if constexpr (IsAny<T>) {
    return Error();
  } else if constexpr (Record<T>) {
    return recordBuildError(e.rec, &TypeInfo::writerErr);
  } else {
    (void)e;
    return notSerializable<T>();
  }
}

// The entry of T; the caller holds the build lock.
template <class T>
const Entry<T>& cachedEntry1() {
  Entry<T>& e = entryOf<T>();
  if (e.status.load(std::memory_order_relaxed) != kUnbuilt) return e;
  e.status.store(kBuilding, std::memory_order_relaxed);
  if constexpr (Record<T> && !(Decoder<T> && Encoder<T>)) e.rec = structFields<T>();
  e.info.decoderErr = makeDecoderErr<T>(e);
  e.info.writerErr = makeWriterErr<T>(e);
  e.status.store(kBuilt, std::memory_order_release);
  return e;
}

}  // namespace ostrim::rlp::detail
