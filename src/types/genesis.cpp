/*
 * Turns a genesis block, its allocation and its accounts into JSON text and back. For the block
 * and for an account, reading has two steps: JsonUnmarshal fills a private struct of optional
 * members, then the values present move into the public fields in key order, up to the first
 * required one that is missing. Writing puts keys straight into a JsonWriter; Genesis embeds the
 * text of its allocation, which embeds the text of each account. Hash maps have no fixed order, so
 * their entries are sorted first and equal values give equal text.
 */
#include "types/genesis.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "base/format.h"
#include "base/json.h"
#include "base/json_decode.h"
#include "chain/config.h"
#include "common/hexutility/bytes.h"
#include "common/hexutility/hex.h"
#include "common/math/hex_or_decimal.h"
#include "common/unprefixed_address.h"

namespace ostrim::types {

namespace {

// Byte order, spelled out: not every standard library orders std::array with <=>.
template <class T>
bool bytesLess(const T& a, const T& b) {
  // memcmp compares bytes as unsigned values, so the order is that of big-endian numbers: a key
  // starting with 0x7f comes before one starting with 0x80.
  return std::memcmp(a.data(), b.data(), T::size()) < 0;
}

// Orders the temporary map in GenesisAlloc::UnmarshalJSON by the parsed address, so one address
// spelled with and without "0x" is a single key.
struct unprefixedLess {
  bool operator()(const common::UnprefixedAddress& a, const common::UnprefixedAddress& b) const {
    return bytesLess(a.address(), b.address());
  }
};

std::string hexBytes(const std::vector<std::uint8_t>& b) {
  return hexutility::Bytes(std::span<const std::uint8_t>(b)).MarshalText();
}

// What an account's JSON may hold. An empty optional means the key was absent or null, which lets
// UnmarshalJSON leave that field alone instead of storing a zero.
struct genesisAccountJSON {
  std::optional<hexutility::Bytes> Constructor;
  std::optional<hexutility::Bytes> Code;
  std::optional<std::map<storageJSON, storageJSON>> Storage;
  std::optional<math::HexOrDecimal256> Balance;
  std::optional<math::HexOrDecimal64> Nonce;
  std::optional<hexutility::Bytes> PrivateKey;

  static constexpr auto jsonFields() {
    using A = genesisAccountJSON;
    return JsonFields(JsonField("constructor", &A::Constructor), JsonField("code", &A::Code),
                      JsonField("storage", &A::Storage), JsonField("balance", &A::Balance),
                      JsonField("nonce", &A::Nonce), JsonField("secretKey", &A::PrivateKey));
  }
  static std::string_view goTypeName() { return "types.GenesisAccount"; }
};

struct genesisJSON {
  std::optional<chain::Config> Config;
  std::optional<math::HexOrDecimal64> Nonce;
  std::optional<math::HexOrDecimal64> Timestamp;
  std::optional<hexutility::Bytes> ExtraData;
  std::optional<math::HexOrDecimal64> GasLimit;
  std::optional<math::HexOrDecimal256> Difficulty;
  std::optional<common::Hash> Mixhash;
  std::optional<common::Address> Coinbase;
  std::optional<GenesisAlloc> Alloc;
  std::optional<math::HexOrDecimal64> AuRaStep;
  std::optional<hexutility::Bytes> AuRaSeal;
  std::optional<math::HexOrDecimal64> Number;
  std::optional<math::HexOrDecimal64> GasUsed;
  std::optional<common::Hash> ParentHash;
  std::optional<math::HexOrDecimal256> BaseFee;
  std::optional<math::HexOrDecimal64> BlobGasUsed;
  std::optional<math::HexOrDecimal64> ExcessBlobGas;
  std::optional<common::Hash> ParentBeaconBlockRoot;

  static constexpr auto jsonFields() {
    using G = genesisJSON;
    return JsonFields(
        JsonField("config", &G::Config), JsonField("nonce", &G::Nonce),
        JsonField("timestamp", &G::Timestamp), JsonField("extraData", &G::ExtraData),
        JsonField("gasLimit", &G::GasLimit), JsonField("difficulty", &G::Difficulty),
        JsonField("mixHash", &G::Mixhash), JsonField("coinbase", &G::Coinbase),
        JsonField("alloc", &G::Alloc), JsonField("auRaStep", &G::AuRaStep),
        JsonField("auRaSeal", &G::AuRaSeal), JsonField("number", &G::Number),
        JsonField("gasUsed", &G::GasUsed), JsonField("parentHash", &G::ParentHash),
        JsonField("baseFeePerGas", &G::BaseFee), JsonField("blobGasUsed", &G::BlobGasUsed),
        JsonField("excessBlobGas", &G::ExcessBlobGas),
        JsonField("parentBeaconBlockRoot", &G::ParentBeaconBlockRoot));
  }
  static std::string_view goTypeName() { return "types.Genesis"; }
};

}  // namespace

std::string storageJSON::MarshalText() const {
  return hexutility::Bytes(std::span<const std::uint8_t>(bytes_)).MarshalText();
}

// Parses into a local word and stores it at the end, so a failure leaves the old bytes in place.
// "0x1f" loses its prefix, gets the offset 32 - 1 = 31 and sets only the last byte, to 0x1f. Empty
// text, or "0x" alone, gives 32 zero bytes.
Error storageJSON::UnmarshalText(std::string_view text) {
  if (text.starts_with("0x")) text.remove_prefix(2);
  // Keeps the offset below from wrapping: 66 digits would make it 32 - 33 in unsigned arithmetic.
  if (text.size() > 64) return Errorf("too many hex characters in storage key/value %q", text);
  std::array<std::uint8_t, 32> word{};
  // Digits are read in pairs, so with an odd count text[i + 1] would run past the end. A short
  // value needs its leading zero: "0x1" is refused, "0x01" is not.
  if (text.size() % 2 != 0) return Errorf("invalid hex storage key/value %q", text);
  const std::size_t offset = word.size() - text.size() / 2;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hexutility::hexDigitValue(text[i]);
    const int lo = hexutility::hexDigitValue(text[i + 1]);
    if (hi < 0 || lo < 0) return Errorf("invalid hex storage key/value %q", text);
    word[offset + i / 2] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  bytes_ = word;
  return {};
}

Result<std::string> GenesisAccount::MarshalJSON() const {
  std::string out;
  JsonWriter w(out);
  w.beginObject();
  if (!Constructor.empty()) {
    w.key("constructor");
    w.string(hexBytes(Constructor));
  }
  if (!Code.empty()) {
    w.key("code");
    w.string(hexBytes(Code));
  }
  if (!Storage.empty()) {
    // Keys of equal length and case sort by their bytes as by their text.
    std::vector<std::pair<common::Hash, common::Hash>> entries(Storage.begin(), Storage.end());
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return bytesLess(a.first, b.first); });
    w.key("storage");
    w.beginObject();
    for (const auto& [k, v] : entries) {
      w.key(storageJSON(k).MarshalText());
      w.string(storageJSON(v).MarshalText());
    }
    w.endObject();
  }
  w.key("balance");
  // An unset balance becomes null, which UnmarshalJSON treats as missing; a zero balance is
  // written as a value.
  if (Balance) w.string(math::HexOrDecimal256(*Balance).MarshalText());
  else w.null();
  if (Nonce != 0) {
    w.key("nonce");
    w.string(math::HexOrDecimal64(Nonce).MarshalText());
  }
  if (!PrivateKey.empty()) {
    w.key("secretKey");
    w.string(hexBytes(PrivateKey));
  }
  w.endObject();
  return out;
}

Error GenesisAccount::UnmarshalJSON(std::string_view input) {
  genesisAccountJSON dec;
  if (Error err = JsonUnmarshal(input, dec)) return err;
  if (dec.Constructor) Constructor = std::move(*dec.Constructor);
  if (dec.Code) Code = std::move(*dec.Code);
  // The new map replaces the old storage as a whole: slots not in the input are gone, and an empty
  // object clears it.
  if (dec.Storage) {
    std::unordered_map<common::Hash, common::Hash> storage;
    storage.reserve(dec.Storage->size());
    for (const auto& [k, v] : *dec.Storage) storage[k.hash()] = v.hash();
    Storage = std::move(storage);
  }
  // Checked at its place in key order: by now the constructor, code and storage may be replaced,
  // while the nonce and the private key are still the old ones.
  if (!dec.Balance) return NewError("missing required field 'balance' for GenesisAccount");
  Balance = std::move(dec.Balance->value());
  if (dec.Nonce) Nonce = dec.Nonce->value();
  if (dec.PrivateKey) PrivateKey = std::move(*dec.PrivateKey);
  return {};
}

Result<std::string> GenesisAlloc::MarshalJSON() const {
  // Sorting pointers avoids copying whole accounts with their code and storage. They stay valid
  // because the map is not changed while they are in use.
  std::vector<const value_type*> entries;
  entries.reserve(size());
  for (const value_type& e : *this) entries.push_back(&e);
  std::sort(entries.begin(), entries.end(),
            [](const value_type* a, const value_type* b) { return bytesLess(a->first, b->first); });
  std::string out;
  JsonWriter w(out);
  w.beginObject();
  for (const value_type* e : entries) {
    w.key(e->first.MarshalText());
    Result<std::string> account = e->second.MarshalJSON();
    if (!account) return account;
    w.raw(*account);
  }
  w.endObject();
  return out;
}

Error GenesisAlloc::UnmarshalJSON(std::string_view input) {
  std::map<common::UnprefixedAddress, GenesisAccount, unprefixedLess> m;
  if (Error err = JsonUnmarshal(input, m)) return err;
  GenesisAlloc alloc;
  alloc.reserve(m.size());
  // Each account is moved out of the temporary map. The keys there are distinct, so every emplace
  // inserts.
  for (auto& [addr, account] : m) alloc.emplace(addr.address(), std::move(account));
  *this = std::move(alloc);
  return {};
}

Result<std::string> Genesis::MarshalJSON() const {
  std::string out;
  JsonWriter w(out);
  auto hex64 = [&](std::uint64_t v) { w.string(math::HexOrDecimal64(v).MarshalText()); };
  w.beginObject();
  w.key("config");
  // The configuration is optional and writes its own JSON; if that fails, the unfinished text is
  // dropped and the error returned.
  if (Config) {
    Result<std::string> config = Config->MarshalJSON();
    if (!config) return config;
    w.raw(*config);
  } else {
    w.null();
  }
  w.key("nonce");
  hex64(Nonce);
  w.key("timestamp");
  hex64(Timestamp);
  w.key("extraData");
  w.string(hexBytes(ExtraData));
  w.key("gasLimit");
  hex64(GasLimit);
  w.key("difficulty");
  w.string(math::HexOrDecimal256(Difficulty).MarshalText());
  w.key("mixHash");
  w.string(Mixhash.MarshalText());
  w.key("coinbase");
  w.string(Coinbase.MarshalText());
  w.key("alloc");
  Result<std::string> alloc = Alloc.MarshalJSON();
  if (!alloc) return alloc;
  w.raw(*alloc);
  w.key("auRaStep");
  hex64(AuRaStep);
  w.key("auRaSeal");
  w.string(hexBytes(AuRaSeal));
  w.key("number");
  hex64(Number);
  w.key("gasUsed");
  hex64(GasUsed);
  w.key("parentHash");
  w.string(ParentHash.MarshalText());
  w.key("baseFeePerGas");
  // For this and the optional fields after it null and zero differ: null says the block has no
  // such field, zero is a value it holds.
  if (BaseFee) w.string(math::HexOrDecimal256(*BaseFee).MarshalText());
  else w.null();
  w.key("blobGasUsed");
  if (BlobGasUsed) hex64(*BlobGasUsed);
  else w.null();
  w.key("excessBlobGas");
  if (ExcessBlobGas) hex64(*ExcessBlobGas);
  else w.null();
  w.key("parentBeaconBlockRoot");
  if (ParentBeaconBlockRoot) w.string(ParentBeaconBlockRoot->MarshalText());
  else w.null();
  w.endObject();
  return out;
}

Error Genesis::UnmarshalJSON(std::string_view input) {
  genesisJSON dec;
  if (Error err = JsonUnmarshal(input, dec)) return err;
  // Only the first missing key is reported: input without "gasLimit" and "alloc" fails on
  // "gasLimit", since the checks follow key order.
  auto missing = [](std::string_view key) {
    return NewError(Sprintf("missing required field '%s' for Genesis", key));
  };
  // A new object is made and the old one is not changed, so other holders of the previous pointer
  // keep their configuration.
  if (dec.Config) Config = std::make_shared<const chain::Config>(std::move(*dec.Config));
  if (dec.Nonce) Nonce = dec.Nonce->value();
  if (dec.Timestamp) Timestamp = dec.Timestamp->value();
  if (dec.ExtraData) ExtraData = std::move(*dec.ExtraData);
  if (!dec.GasLimit) return missing("gasLimit");
  GasLimit = dec.GasLimit->value();
  if (!dec.Difficulty) return missing("difficulty");
  Difficulty = std::move(dec.Difficulty->value());
  if (dec.Mixhash) Mixhash = *dec.Mixhash;
  if (dec.Coinbase) Coinbase = *dec.Coinbase;
  if (!dec.Alloc) return missing("alloc");
  Alloc = std::move(*dec.Alloc);
  if (dec.AuRaStep) AuRaStep = dec.AuRaStep->value();
  if (dec.AuRaSeal) AuRaSeal = std::move(*dec.AuRaSeal);
  if (dec.Number) Number = dec.Number->value();
  if (dec.GasUsed) GasUsed = dec.GasUsed->value();
  if (dec.ParentHash) ParentHash = *dec.ParentHash;
  // An absent or null key leaves the optional as it was, so a Genesis read into twice can keep an
  // old base fee. Start from a fresh one when the input must decide every field.
  if (dec.BaseFee) BaseFee = std::move(dec.BaseFee->value());
  if (dec.BlobGasUsed) BlobGasUsed = dec.BlobGasUsed->value();
  if (dec.ExcessBlobGas) ExcessBlobGas = dec.ExcessBlobGas->value();
  if (dec.ParentBeaconBlockRoot) ParentBeaconBlockRoot = *dec.ParentBeaconBlockRoot;
  return {};
}

}  // namespace ostrim::types
