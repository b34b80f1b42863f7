#pragma once
// The dynamic value that bencode decodes into when no type is given: an integer (a big one when
// it does not fit 64 bits), a string, a list, or a dictionary with its keys in ascending order.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/format.h"

namespace torrent::bencode {

// An integer beyond 64 bits, held as its canonical decimal text.
class BigInt {
 public:
  BigInt() = default;
  // text: an optional '-' and decimal digits without leading zeros.
  explicit BigInt(std::string text) : text_(std::move(text)) {}
  const std::string& String() const { return text_.empty() ? zero() : text_; }
  bool IsZero() const { return text_.empty() || text_ == "0"; }
  friend bool operator==(const BigInt& a, const BigInt& b) { return a.String() == b.String(); }
  static std::string_view goTypeName() { return "*big.Int"; }

 private:
  static const std::string& zero();
  std::string text_;
};

class Value {
 public:
  using List = std::vector<Value>;
  using Dict = std::map<std::string, Value, std::less<>>;

  Value() = default;
  Value(std::int64_t v) : v_(v) {}
  Value(int v) : v_(static_cast<std::int64_t>(v)) {}
  Value(BigInt v) : v_(std::move(v)) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(List v) : v_(std::move(v)) {}
  Value(Dict v) : v_(std::move(v)) {}

  // No value at all (Go's nil interface).
  bool IsNil() const { return std::holds_alternative<std::monostate>(v_); }
  const std::int64_t* AsInt() const { return std::get_if<std::int64_t>(&v_); }
  const BigInt* AsBigInt() const { return std::get_if<BigInt>(&v_); }
  const std::string* AsString() const { return std::get_if<std::string>(&v_); }
  const List* AsList() const { return std::get_if<List>(&v_); }
  const Dict* AsDict() const { return std::get_if<Dict>(&v_); }
  List* AsList() { return std::get_if<List>(&v_); }
  Dict* AsDict() { return std::get_if<Dict>(&v_); }

  // The held value's Go type name, as %T prints it ("int64", "string", "[]interface {}", ...).
  std::string TypeName() const;

  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }
  static std::string_view goTypeName() { return "interface {}"; }

  using Variant = std::variant<std::monostate, std::int64_t, BigInt, std::string, List, Dict>;
  const Variant& variant() const { return v_; }

 private:
  Variant v_;
};

// %v renders as Go prints the held value (%T through TypeName()).
void goFormat(ostrim::FmtState& s, const Value& v);
void goFormat(ostrim::FmtState& s, const BigInt& v);

}  // namespace torrent::bencode
