#pragma once
// A chain's genesis block and its initial state: the header values and chain configuration
// (Genesis), the accounts that exist before the first block (GenesisAlloc) and one such account
// (GenesisAccount), with their JSON forms.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/json_marshal.h"
#include "common/address.h"
#include "common/hash.h"
#include "common/math/bigint.h"

namespace ostrim::chain {
struct Config;
}

namespace ostrim::types {

struct GenesisAccount {
  std::vector<std::uint8_t> Constructor;
  std::vector<std::uint8_t> Code;
  std::unordered_map<common::Hash, common::Hash> Storage;
  std::optional<math::BigInt> Balance;
  std::uint64_t Nonce = 0;
  std::vector<std::uint8_t> PrivateKey;

  // "constructor", "code", "storage", "balance", "nonce", "secretKey" in this order; only
  // "balance" is always written (null when absent), the others only when not empty or zero.
  Result<std::string> MarshalJSON() const;
  // Sets the fields whose keys are present and not null, in key order; an absent or null
  // "balance" fails after the fields before it were set.
  Error UnmarshalJSON(std::string_view input);

  static std::string_view goTypeName() { return "types.GenesisAccount"; }
  friend bool operator==(const GenesisAccount&, const GenesisAccount&) = default;
};

class GenesisAlloc : public std::unordered_map<common::Address, GenesisAccount> {
 public:
  using std::unordered_map<common::Address, GenesisAccount>::unordered_map;

  // An object keyed by "0x"-prefixed addresses in ascending order.
  Result<std::string> MarshalJSON() const;
  // An object keyed by addresses with or without "0x"; on success the allocation holds exactly
  // its entries, on error it is unchanged.
  Error UnmarshalJSON(std::string_view input);

  static std::string_view goTypeName() { return "types.GenesisAlloc"; }
};

// Reads any JSON-encodable value (an allocation kept as raw JSON in chain settings, say) as a
// GenesisAlloc by writing it as JSON text and reading that back.
template <class T>
Result<GenesisAlloc> DecodeGenesisAlloc(const T& value) {
  Result<std::string> text = JsonMarshal(value);
  if (!text) return std::unexpected(text.error());
  GenesisAlloc alloc;
  if (Error err = alloc.UnmarshalJSON(*text)) return std::unexpected(err);
  return alloc;
}

struct Genesis {
  std::shared_ptr<const chain::Config> Config;
  std::uint64_t Nonce = 0;
  std::uint64_t Timestamp = 0;
  std::vector<std::uint8_t> ExtraData;
  std::uint64_t GasLimit = 0;
  math::BigInt Difficulty;
  common::Hash Mixhash;
  common::Address Coinbase;
  GenesisAlloc Alloc;
  std::uint64_t AuRaStep = 0;
  std::vector<std::uint8_t> AuRaSeal;
  std::uint64_t Number = 0;
  std::uint64_t GasUsed = 0;
  common::Hash ParentHash;
  std::optional<math::BigInt> BaseFee;
  std::optional<std::uint64_t> BlobGasUsed;
  std::optional<std::uint64_t> ExcessBlobGas;
  std::optional<common::Hash> ParentBeaconBlockRoot;

  // Every key, null for absent values; numbers as "0x" hex, byte strings as "0x" hex.
  Result<std::string> MarshalJSON() const;
  // Numbers as "0x" hex or decimal text. "gasLimit", "difficulty" and "alloc" are required:
  // "missing required field 'gasLimit' for Genesis" and so on, after the fields before it in key
  // order were set.
  Error UnmarshalJSON(std::string_view input);

  static std::string_view goTypeName() { return "types.Genesis"; }
};

// A storage key or value in an allocation's JSON: written as "0x" and 64 lower-case digits;
// read with an optional "0x" and at most 64 digits, right-aligned (short values are padded with
// zeros in front).
class storageJSON {
 public:
  constexpr storageJSON() = default;
  explicit storageJSON(const common::Hash& h) : bytes_(h.array()) {}

  common::Hash hash() const { return common::Hash(bytes_); }

  std::string MarshalText() const;
  Error UnmarshalText(std::string_view text);

  static std::string_view goTypeName() { return "types.storageJSON"; }
  friend bool operator==(const storageJSON&, const storageJSON&) = default;
  // Spelled out: not every standard library orders std::array with <=>.
  friend bool operator<(const storageJSON& a, const storageJSON& b) {
    return std::memcmp(a.bytes_.data(), b.bytes_.data(), a.bytes_.size()) < 0;
  }

 private:
  std::array<std::uint8_t, 32> bytes_{};
};

}  // namespace ostrim::types
