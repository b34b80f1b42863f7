#pragma once
// Typed record entries: a key and a value with an RLP form. Entries are handed to Record::Load
// to be filled and to Record::Set to be stored.

#include <string>
#include <type_traits>
#include <utility>

#include "base/error.h"
#include "rlp/rlp.h"

namespace ostrim::p2p::enr {

class Entry {
 public:
  virtual ~Entry() = default;
  virtual std::string ENRKey() const = 0;
  // Writes the value as one RLP item.
  virtual Error EncodeRLP(rlp::Writer& w) const = 0;
  // Reads the value from one RLP item.
  virtual Error DecodeRLP(rlp::Stream& s) = 0;

  static std::string_view goTypeName() { return "enr.Entry"; }
};

// An entry under any key whose value is a variable of the caller, written and read with the
// codec's rules for its type. A constant variable can be stored but not loaded.
template <class T>
class Generic final : public Entry {
 public:
  Generic(std::string key, T& value) : key_(std::move(key)), value_(&value) {}

  std::string ENRKey() const override { return key_; }
  Error EncodeRLP(rlp::Writer& w) const override { return rlp::Encode(w, *value_); }
  Error DecodeRLP(rlp::Stream& s) override {
    if constexpr (std::is_const_v<T>) {
      (void)s;
      return rlp::ErrDecodeNotPointer();
    } else {
      return s.Decode(*value_);
    }
  }

 private:
  std::string key_;
  T* value_;
};

template <class T>
Generic<T> WithEntry(std::string key, T& value) {
  return Generic<T>(std::move(key), value);
}

// The name of the record's identity scheme, under "id".
class ID final : public Entry {
 public:
  ID() = default;
  explicit ID(std::string name) : value(std::move(name)) {}

  std::string ENRKey() const override { return "id"; }
  Error EncodeRLP(rlp::Writer& w) const override;
  Error DecodeRLP(rlp::Stream& s) override;

  std::string value;
};

}  // namespace ostrim::p2p::enr
