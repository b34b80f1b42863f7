#pragma once
// Streaming bencode decoding into typed targets or into the dynamic Value.
//
// Two kinds of failure: returned ones travel up through the values being decoded and may be
// wrapped by dictionary decoding (or dropped, for a type mismatch in a field tagged
// "ignore_unmarshal_type_error"); raised ones (syntax errors, read failures inside a value,
// failures of self-decoding types, anything while decoding a dynamic value) end Decode at once.
// Raising is done with a private exception that never leaves Decode.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "torrent/bencode/errors.h"
#include "torrent/bencode/tags.h"
#include "torrent/bencode/traits.h"
#include "torrent/bencode/value.h"
#include "torrent/io/io.h"

namespace torrent::bencode {

// Longest string accepted when MaxStrLen is 0 (2^27 - 1).
inline constexpr std::int64_t kDefaultMaxStrLen = 134217727;
// Deepest nesting of lists and dictionaries accepted when MaxDepth is 0.
inline constexpr int kDefaultMaxDepth = 256;
// Longest run of characters before the ':' of a string length or the 'e' of an integer.
inline constexpr std::size_t kMaxNumberText = 1024;

// "invalid leading digit": a number written with a leading zero, or with a sign other than '-'.
const Error& ErrInvalidLeadingDigit();

// The one-byte push-back adapter for a plain byte stream.
class Scanner final : public io::ByteScanner {
 public:
  explicit Scanner(io::Reader& r) : r_(r) {}
  io::IoResult Read(std::span<std::uint8_t> buf) override { return r_.Read(buf); }
  ostrim::Result<std::uint8_t> ReadByte() override;
  Error UnreadByte() override;

 private:
  io::Reader& r_;
  std::uint8_t b_ = 0;
  bool unread_ = false;
};

class Decoder {
 public:
  // Reads from a byte scanner the caller keeps alive.
  explicit Decoder(io::ByteScanner& r) : r_(&r) {}
  // Reads from memory the caller keeps alive (what Unmarshal uses).
  explicit Decoder(std::span<const std::uint8_t> data)
      : mem_(data.data()), memLen_(data.size()), memory_(true) {}
  explicit Decoder(std::string_view data)
      : Decoder(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()),
                                              data.size())) {}

  // Longest string length accepted; 0 means kDefaultMaxStrLen.
  std::int64_t MaxStrLen = 0;
  // Bytes consumed so far, across Decode calls.
  std::int64_t Offset = 0;
  // Deepest nesting accepted; 0 means kDefaultMaxDepth.
  int MaxDepth = 0;

  // Decodes the next value into *v and leaves what follows it unread.
  template <class T>
  Error Decode(T* v);
  Error Decode(std::nullptr_t) {
    return ostrim::MakeError<UnmarshalInvalidArgError>(UnmarshalInvalidArgError::Form::Absent, "");
  }

  // For a decoder over memory: the bytes not yet consumed.
  std::size_t UnreadLen() const { return memory_ ? memLen_ - memPos_ : 0; }

 private:
  struct Raised {
    Error err;
  };
  struct Outcome {
    bool got = false;
    Error err;
  };
  template <class R>
  friend struct RecordDecoding;

  // Reading primitives (decoder.cpp).
  Error readByteRaw(std::uint8_t& b);
  std::uint8_t readByte();
  void unreadByte();
  void readUntil(std::uint8_t delim);
  Error checkLeadingDigit() const;
  [[noreturn]] static void raise(Error err);
  [[noreturn]] static void raiseSyntax(std::int64_t offset, Error what);
  [[noreturn]] static void raiseUnknownType(std::int64_t offset, std::uint8_t b);
  std::int64_t strLimit() const { return MaxStrLen != 0 ? MaxStrLen : kDefaultMaxStrLen; }
  void enter(std::int64_t offset);
  void leave() { --depth_; }

  // Integers and string lengths.
  Outcome parseStringLength(std::int64_t start, std::int64_t& n);
  // Reads n body bytes into out (replacing it); raises on a short read.
  void readBody(std::int64_t n, std::string& out);
  void readBody(std::int64_t n, std::vector<std::uint8_t>& out);
  template <class C>
  void readBodyInto(std::int64_t n, C& out);

  // Dynamic values; nullopt is the end marker.
  std::optional<Value> parseValueInterface();
  Value parseIntInterface(std::int64_t start);
  Value parseStringInterface(std::int64_t start);
  Value parseListInterface(std::int64_t start);
  Value parseDictInterface(std::int64_t start);
  // Reads dynamic values up to and including the end marker of the current container.
  void drainContainer();

  // Raw capture of one value; false for the end marker (left unread).
  bool readOneValue();
  std::span<const std::uint8_t> captureOneValue(bool& got);

  // Typed decoding.
  template <class T>
  Outcome parseValue(T& v);
  template <class T>
  Error parseInt(T& v, std::int64_t start);
  template <class T>
  Error parseString(T& v, std::int64_t start);
  template <class T>
  Error parseList(T& v, std::int64_t start);
  template <class T>
  Error parseDict(T& v, std::int64_t start);

  io::ByteScanner* r_ = nullptr;
  const std::uint8_t* mem_ = nullptr;
  std::size_t memLen_ = 0;
  std::size_t memPos_ = 0;
  bool memory_ = false;
  bool canUnread_ = false;
  int depth_ = 0;
  // Lists and dictionaries left before their end marker by a returned failure.
  int unclosed_ = 0;
  // Scratch: digits of numbers, string bodies read for their side effect, raw captures.
  std::string buf_;
  std::size_t captureStart_ = 0;
};

namespace detail {

// Parses decimal text as Go's strconv does; the error texts are strconv's.
struct IntParse {
  std::int64_t value = 0;
  Error err;
  bool outOfRange = false;
};
IntParse parseInt64(std::string_view s);
struct UintParse {
  std::uint64_t value = 0;
  Error err;
};
UintParse parseUint64(std::string_view s);
// The boolean words: 1 t T TRUE true True, 0 f F FALSE false False.
std::optional<bool> parseBoolWord(std::string_view s);

}  // namespace detail

// The key-to-field table by which dictionaries fill a record type; built once per type.
template <class R>
struct RecordDecoding {
  struct Entry {
    Tag tag;
    std::function<Error(Decoder&, R&, const Tag&, std::string_view)> decode;
  };
  using Table = std::map<std::string, Entry, std::less<>>;

  template <class F>
  static Error decodeField(Decoder& d, F& field, const Tag& tag, std::string_view key) {
    F fresh{};
    const int unclosed = d.unclosed_;
    auto [got, err] = d.parseValue(fresh);
    if (err) {
      if (!(tag.IgnoreUnmarshalTypeError() && ostrim::As<UnmarshalTypeError>(err))) {
        return ostrim::Errorf("parsing value for key %q: %w", key, err);
      }
      // Containers the mismatch left half read are skipped, so the dictionary goes on in step.
      for (; d.unclosed_ > unclosed; --d.unclosed_) d.drainContainer();
    }
    if (!got) return ostrim::Errorf("missing value for key %q", key);
    field = std::move(fresh);
    return {};
  }

  static void build(Table& table) {
    using namespace boost::describe;
    boost::mp11::mp_for_each<describe_bases<R, mod_public>>([&](auto base) {
      using B = typename decltype(base)::type;
      for (const auto& [key, inner] : RecordDecoding<B>::table()) {
        auto innerDecode = inner.decode;
        table.insert_or_assign(
            key, Entry{inner.tag, [innerDecode](Decoder& d, R& r, const Tag& tag,
                                                std::string_view k) {
                         return innerDecode(d, static_cast<B&>(r), tag, k);
                       }});
      }
    });
    boost::mp11::mp_for_each<describe_members<R, mod_public>>([&](auto member) {
      const std::string_view text = detail::tagTextFor<R>(member.name);
      if (text == "-") return;
      Tag tag(text);
      constexpr auto mp = decltype(member)::pointer;
      table.insert_or_assign(tag.Key(member.name),
                             Entry{tag, [](Decoder& d, R& r, const Tag& t, std::string_view k) {
                                     return decodeField(d, r.*mp, t, k);
                                   }});
    });
  }

  static const Table& table() {
    static const Table t = [] {
      Table built;
      build(built);
      return built;
    }();
    return t;
  }
};

template <class T>
Error Decoder::Decode(T* v) {
  if (v == nullptr) {
    return ostrim::MakeError<UnmarshalInvalidArgError>(UnmarshalInvalidArgError::Form::Null,
                                                       "*" + TypeName<T>());
  }
  unclosed_ = 0;
  try {
    auto [got, err] = parseValue(*v);
    if (err) return err;
    if (!got) raiseSyntax(Offset - 1, ostrim::NewError("unexpected 'e'"));
    return {};
  } catch (const Raised& r) {
    buf_.clear();
    depth_ = 0;
    unclosed_ = 0;
    if (r.err == io::ErrEOF()) return io::ErrUnexpectedEOF();
    return r.err;
  }
}

template <class T>
Decoder::Outcome Decoder::parseValue(T& v) {
  if constexpr (detail::kIsOptional<T>) {
    if (!v) v.emplace();
    return parseValue(*v);
  } else if constexpr (Unmarshaler<T>) {
    bool got = false;
    const std::span<const std::uint8_t> raw = captureOneValue(got);
    if (got) {
      Error err = v.UnmarshalBencode(raw);
      buf_.clear();
      if (err) raise(ostrim::MakeError<UnmarshalerError>(TypeName<T>(), err));
      return {true, {}};
    }
    // The end marker was left for us to read.
    std::uint8_t b = 0;
    if (Error err = readByteRaw(b)) return {false, err};
    ++Offset;
    return {false, {}};
  } else if constexpr (std::same_as<T, Value>) {
    std::optional<Value> got = parseValueInterface();
    if (!got) return {false, {}};
    v = std::move(*got);
    return {true, {}};
  } else {
    std::uint8_t b = 0;
    if (Error err = readByteRaw(b)) return {false, err};
    ++Offset;
    const std::int64_t start = Offset - 1;
    switch (b) {
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        buf_.clear();
        buf_.push_back(static_cast<char>(b));
        return {true, parseString(v, start)};
      case 'd':
        return {true, parseDict(v, start)};
      case 'e':
        return {false, {}};
      case 'i':
        return {true, parseInt(v, start)};
      case 'l':
        return {true, parseList(v, start)};
      default:
        raiseUnknownType(start, b);
    }
  }
}

template <class T>
Error Decoder::parseInt(T& v, std::int64_t start) {
  readUntil('e');
  struct Clear {
    std::string& b;
    ~Clear() { b.clear(); }
  } clear{buf_};
  if (Error err = checkLeadingDigit()) return err;
  if constexpr (std::same_as<T, bool>) {
    v = buf_ != "0";
    return {};
  } else if constexpr (detail::SignedInt<T>) {
    const detail::IntParse p = detail::parseInt64(buf_);
    if (p.err) raiseSyntax(start, p.err);
    if (p.value < std::numeric_limits<T>::min() || p.value > std::numeric_limits<T>::max()) {
      return ostrim::MakeError<UnmarshalTypeError>("int", TypeName<T>());
    }
    v = static_cast<T>(p.value);
    return {};
  } else if constexpr (detail::UnsignedInt<T>) {
    const detail::UintParse p = detail::parseUint64(buf_);
    if (p.err) raiseSyntax(start, p.err);
    if (p.value > std::numeric_limits<T>::max()) {
      return ostrim::MakeError<UnmarshalTypeError>("int", TypeName<T>());
    }
    v = static_cast<T>(p.value);
    return {};
  } else {
    return ostrim::MakeError<UnmarshalTypeError>("int", TypeName<T>());
  }
}

template <class C>
void Decoder::readBodyInto(std::int64_t n, C& out) {
  if constexpr (std::same_as<C, std::string> || std::same_as<C, std::vector<std::uint8_t>>) {
    readBody(n, out);
  } else {
    std::string tmp;
    readBody(n, tmp);
    out.assign(tmp.begin(), tmp.end());
  }
}

template <class T>
Error Decoder::parseString(T& v, std::int64_t start) {
  std::int64_t n = 0;
  if (Outcome len = parseStringLength(start, n); len.err) return len.err;
  struct Clear {
    std::string& b;
    ~Clear() { b.clear(); }
  } clear{buf_};
  if constexpr (std::same_as<T, bool>) {
    readBody(n, buf_);
    const std::optional<bool> word = detail::parseBoolWord(buf_);
    v = word ? *word : !buf_.empty();
    return {};
  } else if constexpr (detail::kIsByteVector<T>) {
    readBody(n, v);
    return {};
  } else if constexpr (detail::ByteArray<T>) {
    readBody(n, buf_);
    auto& arr = detail::fixedArrayBase(v);
    std::copy_n(buf_.begin(), std::min(buf_.size(), arr.size()), arr.begin());
    return {};
  } else if constexpr (std::same_as<T, std::string>) {
    readBody(n, v);
    return {};
  } else {
    readBody(n, buf_);
    return ostrim::MakeError<UnmarshalTypeError>("string", TypeName<T>());
  }
}

template <class T>
Error Decoder::parseList(T& v, std::int64_t start) {
  if constexpr (detail::kIsVector<T>) {
    enter(start);
    using E = typename T::value_type;
    std::size_t i = 0;
    for (;; ++i) {
      if (v.size() == i) v.emplace_back();
      Outcome o;
      if constexpr (std::same_as<E, bool>) {
        bool elem = v[i];
        o = parseValue(elem);
        v[i] = elem;
      } else {
        o = parseValue(v[i]);
      }
      if (o.err) {
        ++unclosed_;
        leave();
        return o.err;
      }
      if (!o.got) break;
    }
    leave();
    if (i < v.size()) v.resize(i);
    if constexpr (requires { v.SetPresent(); }) v.SetPresent();
    return {};
  } else if constexpr (detail::FixedArray<T>) {
    enter(start);
    auto& arr = detail::fixedArrayBase(v);
    constexpr std::size_t n = detail::fixedArraySize<T>();
    std::size_t i = 0;
    for (;; ++i) {
      if (i >= n) {
        if (!parseValueInterface()) break;
        continue;
      }
      Outcome o = parseValue(arr[i]);
      if (o.err) {
        ++unclosed_;
        leave();
        return o.err;
      }
      if (!o.got) break;
    }
    leave();
    for (; i < n; ++i) arr[i] = {};
    return {};
  } else {
    std::vector<T> one;
    if (Error err = parseList(one, start)) return err;
    if (one.size() == 1) {
      v = std::move(one[0]);
      return {};
    }
    return ostrim::MakeError<UnmarshalTypeError>("list", TypeName<T>());
  }
}

template <class T>
Error Decoder::parseDict(T& v, std::int64_t start) {
  enter(start);
  struct Leave {
    Decoder& d;
    ~Leave() { d.leave(); }
  } leaveGuard{*this};
  for (;;) {
    std::string key;
    auto [gotKey, keyErr] = parseValue(key);
    if (keyErr) {
      ++unclosed_;
      return ostrim::Errorf("error parsing dict key: %w", keyErr);
    }
    if (!gotKey) return {};
    if constexpr (StringKeyedMap<T>) {
      typename T::mapped_type fresh{};
      auto [got, err] = parseValue(fresh);
      if (err) {
        ++unclosed_;
        return ostrim::Errorf("parsing value for key %q: %w", key, err);
      }
      if (!got) return ostrim::Errorf("missing value for key %q", key);
      v.insert_or_assign(std::move(key), std::move(fresh));
    } else if constexpr (Record<T>) {
      const auto& table = RecordDecoding<T>::table();
      const auto it = table.find(key);
      if (it == table.end()) {
        if (!parseValueInterface()) return ostrim::Errorf("error parsing value for key %q", key);
        continue;
      }
      if (Error err = it->second.decode(*this, v, it->second.tag, key)) {
        ++unclosed_;
        return err;
      }
    } else {
      return ostrim::Errorf(
          "parsing bencode dict into %v: %w", TypeName<T>(),
          ostrim::Errorf("can't assign bencode dict items into a %v", KindName<T>()));
    }
  }
}

}  // namespace torrent::bencode
