#pragma once
// Schedules keyed by block number: maps from decimal block-number text to the value in force from
// that block on, as the configuration files write them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/format.h"
#include "base/json_decode.h"
#include "base/json_marshal.h"
#include "chain/json_fast.h"

namespace ostrim::chain {

// A block-number key read as an unsigned decimal 64-bit number: digits only, no sign, no blanks
// (leading zeros allowed).
std::optional<std::uint64_t> ParseBlockKey(std::string_view key);

// The value in force at block n: that of the greatest key at or below n, or, when n is below
// every key, that of the greatest key (so a one-key map answers every block). Keys that are not
// block numbers are passed over; nullptr when none is left. Of two keys naming the same block
// ("7" and "07") the later in text order wins.
template <class V>
const V* borKeyValueConfigHelper(const std::map<std::string, V>& m, std::uint64_t n) {
  const V* atOrBelow = nullptr;
  std::uint64_t atOrBelowKey = 0;
  const V* greatest = nullptr;
  std::uint64_t greatestKey = 0;
  for (const auto& [text, value] : m) {
    const std::optional<std::uint64_t> key = ParseBlockKey(text);
    if (!key) continue;
    if (greatest == nullptr || *key >= greatestKey) {
      greatest = &value;
      greatestKey = *key;
    }
    if (*key <= n && (atOrBelow == nullptr || *key >= atOrBelowKey)) {
      atOrBelow = &value;
      atOrBelowKey = *key;
    }
  }
  return atOrBelow != nullptr ? atOrBelow : greatest;
}

// The error a key that is not a block number is refused with, in Go's type-error form
// ("json: cannot unmarshal number abc into Go struct field Config.burntContract of type uint64").
Error badBlockKeyError(const std::string& key);

// A block-keyed map whose keys must all be block numbers when it is read from JSON: a lookup
// has no way to report a malformed key, so it is refused with the file instead.
template <class V>
class BlockKeyedMap : public std::map<std::string, V> {
 public:
  using Base = std::map<std::string, V>;
  using Base::Base;
  BlockKeyedMap() = default;
  BlockKeyedMap(Base m) : Base(std::move(m)) {}  // NOLINT: same entries

  Error UnmarshalJSON(std::string_view raw) {
    Base decoded;
    if (Error err = JsonUnmarshalFast(raw, decoded)) return err;
    for (const auto& entry : decoded) {
      if (!ParseBlockKey(entry.first)) return badBlockKeyError(entry.first);
    }
    // Entries join what the map holds, as for any map read from JSON; null empties it.
    if (raw == "null") Base::clear();
    for (auto& [k, v] : decoded) Base::insert_or_assign(k, std::move(v));
    return {};
  }

  Result<std::string> MarshalJSON() const { return JsonMarshal(static_cast<const Base&>(*this)); }

  static std::string_view goTypeName() {
    static const std::string name = "map[string]" + json_detail::typeName<V>();
    return name;
  }
};

}  // namespace ostrim::chain
