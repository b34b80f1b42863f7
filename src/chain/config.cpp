/*
 * Answers questions about a chain configuration and renders it as text or JSON. The getters fall
 * back to defaults where a blob setting is absent, and Rules gathers the fork predicates into one
 * snapshot for a given block number and time. String prints a fixed selection of fields, while
 * MarshalJSON walks the field table, so a field added to that table reaches the JSON but not the
 * text.
 */
#include "chain/config.h"

#include "base/format.h"
#include "base/json.h"
#include "base/json_marshal.h"

namespace ostrim::chain {

bool Config::IsPetersburg(std::uint64_t num) const {
  // Without a block of its own, Petersburg starts together with Constantinople: if that is at 100,
  // both hold from 100 on.
  if (!PetersburgBlock) return isForked(ConstantinopleBlock, num);
  return isForked(PetersburgBlock, num);
}

std::uint64_t Config::GetMinBlobGasPrice() const {
  return MinBlobGasPrice.value_or(DefaultMinBlobGasPrice);
}

std::uint64_t Config::GetMaxBlobGasPerBlock() const {
  return MaxBlobGasPerBlock.value_or(DefaultMaxBlobGasPerBlock);
}

std::uint64_t Config::GetTargetBlobGasPerBlock() const {
  return TargetBlobGasPerBlock.value_or(DefaultTargetBlobGasPerBlock);
}

std::uint64_t Config::GetBlobGasPriceUpdateFraction() const {
  return BlobGasPriceUpdateFraction.value_or(DefaultBlobGasPriceUpdateFraction);
}

std::uint64_t Config::GetMaxBlobsPerBlock() const {
  // Integer division drops a remainder, so a gas limit that is not a multiple of BlobGasPerBlob is
  // rounded down to whole blobs.
  return GetMaxBlobGasPerBlock() / BlobGasPerBlob;
}

std::optional<common::Address> Config::GetBurntContract(std::uint64_t num) const {
  if (BurntContract.empty()) return std::nullopt;
  // A block below the lowest key still gets an address, that of the greatest key: with keys 10 and
  // 20, block 5 answers with the entry of 20.
  const common::Address* addr = borKeyValueConfigHelper(BurntContract, num);
  if (addr == nullptr) return std::nullopt;
  return *addr;
}

chain::Rules Config::Rules(std::uint64_t num, std::uint64_t time) const {
  chain::Rules r;
  // An absent chain ID leaves the field of r as its constructor set it, since dereferencing it
  // here would not be valid.
  if (ChainID) r.ChainID = *ChainID;
  r.IsHomestead = IsHomestead(num);
  r.IsTangerineWhistle = IsTangerineWhistle(num);
  r.IsSpuriousDragon = IsSpuriousDragon(num);
  r.IsByzantium = IsByzantium(num);
  r.IsConstantinople = IsConstantinople(num);
  r.IsPetersburg = IsPetersburg(num);
  r.IsIstanbul = IsIstanbul(num);
  r.IsBerlin = IsBerlin(num);
  r.IsLondon = IsLondon(num);
  // On a bor network Shanghai's rules start at the Agra block.
  r.IsShanghai = IsShanghai(time) || IsAgra(num);
  r.IsCancun = IsCancun(time);
  r.IsNapoli = IsNapoli(num);
  r.IsPrague = IsPrague(time);
  r.IsOsaka = IsOsaka(time);
  r.IsAura = Aura.has_value();
  return r;
}

std::string Config::getEngine() const {
  // The order matters when several engines are set: the first one present is named, so Ethash
  // hides a Bor entry.
  if (Ethash) return Ethash->String();
  if (Clique) return Clique->String();
  if (Bor) return Bor->String();
  if (Aura) return Aura->String();
  return "unknown";
}

std::string Config::String() const {
  return Sprintf(
      "{ChainID: %v, Homestead: %v, DAO: %v, Tangerine Whistle: %v, Spurious Dragon: %v, "
      "Byzantium: %v, Constantinople: %v, Petersburg: %v, Istanbul: %v, Muir Glacier: %v, "
      "Berlin: %v, London: %v, Arrow Glacier: %v, Gray Glacier: %v, Terminal Total Difficulty: "
      "%v, Merge Netsplit: %v, Shanghai: %v, Cancun: %v, Prague: %v, Osaka: %v, Engine: %v, "
      "NoPruneContracts: %v}",
      ChainID, HomesteadBlock, DAOForkBlock, TangerineWhistleBlock, SpuriousDragonBlock,
      ByzantiumBlock, ConstantinopleBlock, PetersburgBlock, IstanbulBlock, MuirGlacierBlock,
      BerlinBlock, LondonBlock, ArrowGlacierBlock, GrayGlacierBlock, TerminalTotalDifficulty,
      MergeNetsplitBlock, ShanghaiTime, CancunTime, PragueTime, OsakaTime, getEngine(),
      NoPruneContracts);
}

namespace {

// Writes key and value unless the value is empty (Go's omitempty).
template <class T>
Error putOmitEmpty(JsonWriter& w, std::string_view key, const T& v) {
  if constexpr (std::same_as<T, bool>) {
    if (!v) return {};
  } else if constexpr (std::same_as<T, std::string>) {
    if (v.empty()) return {};
  } else if constexpr (std::same_as<T, JsonRawMessage>) {
    if (v.bytes.empty()) return {};
  } else if constexpr (json_detail::IsOptional<T>::value) {
    // An optional is empty when absent, not when its value is zero, so a number set to 0 is still
    // written.
    if (!v) return {};
  } else {
    if (v.empty()) return {};
  }
  // The key is written after the emptiness tests because a key, once out, must be followed by a
  // value.
  w.key(key);
  return json_detail::encode(w, v);
}

}  // namespace

Result<std::string> Config::MarshalJSON() const {
  std::string out;
  JsonWriter w(out);
  w.beginObject();
  // The name and chain ID bypass putOmitEmpty, so their keys appear even when the values are
  // empty.
  w.key("chainName");
  w.string(ChainName);
  w.key("chainId");
  Error err = json_detail::encode(w, ChainID);
  // The remaining fields, in table order, all left out when empty.
  std::size_t index = 0;
  // The counter skips table entries 0 and 1, already written above, and starts writing at entry 2.
  // This relies on chainName and chainId leading the table: moving them would duplicate one and
  // lose another field. Once err is set, the rest of the fold writes nothing, so the first error
  // is the one returned.
  std::apply(
      [&](const auto&... f) {
        ((index++ < 2 || err ? (void)0 : (void)(err = putOmitEmpty(w, f.key, this->*f.member))),
         ...);
      },
      jsonFields());
  if (err) return std::unexpected(err);
  w.endObject();
  // The last check made by encode came before the object was closed, so the writer's own error is
  // looked at once more before the text is handed out.
  if (w.error()) return std::unexpected(w.error());
  return out;
}

}  // namespace ostrim::chain
