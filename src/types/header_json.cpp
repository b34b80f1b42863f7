/*
 * Reads and writes a header as one JSON object. Writing goes field by field in a fixed key order
 * and ends with the header's hash, which is computed from the RLP encoding and not from this text.
 * Reading first decodes everything into headerJSON, then stores the values in key order and stops
 * at the first required key without one. Number formats differ by field: most integers are hex
 * strings, AuRaStep is a plain JSON number, and the AuRa seal, the Verkle proof and its pairs are
 * base64.
 */
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/json.h"
#include "base/json_decode.h"
#include "common/hexutil/numbers.h"
#include "common/hexutility/bytes.h"
#include "types/base64_bytes.h"
#include "types/header.h"

namespace ostrim::types {

namespace {

// Decodes one pair, so that its two byte strings are read as base64; UnmarshalJSON then moves them
// into a KeyValuePair.
struct keyValueJSON {
  Base64Bytes Key;
  Base64Bytes Value;

  static constexpr auto jsonFields() {
    return JsonFields(JsonField("Key", &keyValueJSON::Key), JsonField("Value", &keyValueJSON::Value));
  }
  static std::string_view goTypeName() { return "verkle.KeyValuePair"; }
};

// Every key optional, so that absent and null keys can be told apart from zero values.
struct headerJSON {
  std::optional<common::Hash> ParentHash;
  std::optional<common::Hash> UncleHash;
  std::optional<common::Address> Coinbase;
  std::optional<common::Hash> Root;
  std::optional<common::Hash> TxHash;
  std::optional<common::Hash> ReceiptHash;
  std::optional<types::Bloom> Bloom;
  std::optional<hexutil::Big> Difficulty;
  std::optional<hexutil::Big> Number;
  std::optional<hexutil::Uint64> GasLimit;
  std::optional<hexutil::Uint64> GasUsed;
  std::optional<hexutil::Uint64> Time;
  std::optional<hexutility::Bytes> Extra;
  std::optional<common::Hash> MixDigest;
  std::optional<BlockNonce> Nonce;
  std::optional<std::uint64_t> AuRaStep;
  std::optional<Base64Bytes> AuRaSeal;
  std::optional<hexutil::Big> BaseFee;
  std::optional<common::Hash> WithdrawalsHash;
  std::optional<hexutil::Uint64> BlobGasUsed;
  std::optional<hexutil::Uint64> ExcessBlobGas;
  std::optional<common::Hash> ParentBeaconBlockRoot;
  std::optional<bool> Verkle;
  std::optional<Base64Bytes> VerkleProof;
  std::optional<std::vector<keyValueJSON>> VerkleKeyVals;

  // Several keys differ from the member names, such as "miner" for Coinbase and "sha3Uncles" for
  // UncleHash, and they must stay the same as those in MarshalJSON. "hash" is not listed, so a
  // hash in the input is neither stored nor compared.
  static constexpr auto jsonFields() {
    using H = headerJSON;
    return JsonFields(
        JsonField("parentHash", &H::ParentHash), JsonField("sha3Uncles", &H::UncleHash),
        JsonField("miner", &H::Coinbase), JsonField("stateRoot", &H::Root),
        JsonField("transactionsRoot", &H::TxHash), JsonField("receiptsRoot", &H::ReceiptHash),
        JsonField("logsBloom", &H::Bloom), JsonField("difficulty", &H::Difficulty),
        JsonField("number", &H::Number), JsonField("gasLimit", &H::GasLimit),
        JsonField("gasUsed", &H::GasUsed), JsonField("timestamp", &H::Time),
        JsonField("extraData", &H::Extra), JsonField("mixHash", &H::MixDigest),
        JsonField("nonce", &H::Nonce), JsonField("AuRaStep", &H::AuRaStep),
        JsonField("AuRaSeal", &H::AuRaSeal), JsonField("baseFeePerGas", &H::BaseFee),
        JsonField("withdrawalsRoot", &H::WithdrawalsHash),
        JsonField("blobGasUsed", &H::BlobGasUsed), JsonField("excessBlobGas", &H::ExcessBlobGas),
        JsonField("parentBeaconBlockRoot", &H::ParentBeaconBlockRoot),
        JsonField("Verkle", &H::Verkle), JsonField("VerkleProof", &H::VerkleProof),
        JsonField("VerkleKeyVals", &H::VerkleKeyVals));
  }
  static std::string_view goTypeName() { return "types.Header"; }
};

Error missing(std::string_view key) {
  return NewError(Sprintf("missing required field '%s' for Header", key));
}

void writeBig(JsonWriter& w, const std::optional<math::BigInt>& v) {
  if (v) w.string(hexutil::Big(*v).MarshalText());
  else w.null();
}

void writeBase64(JsonWriter& w, const std::vector<std::uint8_t>& v) {
  // An empty byte string stands for an absent one.
  if (v.empty()) w.null();
  else w.string(Base64Encode(v));
}

}  // namespace

Result<std::string> Header::MarshalJSON() const {
  std::string out;
  JsonWriter w(out);
  w.beginObject();
  w.key("parentHash");
  w.string(ParentHash.MarshalText());
  w.key("sha3Uncles");
  w.string(UncleHash.MarshalText());
  w.key("miner");
  w.string(Coinbase.MarshalText());
  w.key("stateRoot");
  w.string(Root.MarshalText());
  w.key("transactionsRoot");
  w.string(TxHash.MarshalText());
  w.key("receiptsRoot");
  w.string(ReceiptHash.MarshalText());
  w.key("logsBloom");
  w.string(Bloom.MarshalText());
  w.key("difficulty");
  // Null is written for an unset difficulty or number, but UnmarshalJSON requires both, so only a
  // header that has them reads back.
  writeBig(w, Difficulty);
  w.key("number");
  writeBig(w, Number);
  w.key("gasLimit");
  w.string(hexutil::Uint64(GasLimit).MarshalText());
  w.key("gasUsed");
  w.string(hexutil::Uint64(GasUsed).MarshalText());
  w.key("timestamp");
  w.string(hexutil::Uint64(Time).MarshalText());
  w.key("extraData");
  w.string(hexutility::Bytes(std::span<const std::uint8_t>(Extra)).MarshalText());
  w.key("mixHash");
  w.string(MixDigest.MarshalText());
  w.key("nonce");
  w.string(Nonce.MarshalText());
  w.key("AuRaStep");
  w.unsignedInteger(AuRaStep);
  w.key("AuRaSeal");
  // Null when empty, as in a proof-of-work header; mixHash and nonce are written in either form.
  writeBase64(w, AuRaSeal);
  w.key("baseFeePerGas");
  writeBig(w, BaseFee);
  w.key("withdrawalsRoot");
  if (WithdrawalsHash) w.string(WithdrawalsHash->MarshalText());
  else w.null();
  w.key("blobGasUsed");
  if (BlobGasUsed) w.string(hexutil::Uint64(*BlobGasUsed).MarshalText());
  else w.null();
  w.key("excessBlobGas");
  if (ExcessBlobGas) w.string(hexutil::Uint64(*ExcessBlobGas).MarshalText());
  else w.null();
  w.key("parentBeaconBlockRoot");
  if (ParentBeaconBlockRoot) w.string(ParentBeaconBlockRoot->MarshalText());
  else w.null();
  w.key("Verkle");
  w.boolean(Verkle);
  w.key("VerkleProof");
  writeBase64(w, VerkleProof);
  w.key("VerkleKeyVals");
  if (VerkleKeyVals.empty()) {
    w.null();
  } else {
    w.beginArray();
    for (const KeyValuePair& kv : VerkleKeyVals) {
      w.beginObject();
      w.key("Key");
      // Encoded directly and not through writeBase64, so an empty key or value stays an empty
      // string instead of null.
      w.string(Base64Encode(kv.Key));
      w.key("Value");
      w.string(Base64Encode(kv.Value));
      w.endObject();
    }
    w.endArray();
  }
  w.key("hash");
  // Hash runs EncodeRLP over the fields, so the Verkle proof and pairs count towards it only when
  // Verkle is set, though both are written above in either case.
  w.string(Hash().MarshalText());
  w.endObject();
  return out;
}

Error Header::UnmarshalJSON(std::string_view input) {
  headerJSON dec;
  // A malformed value fails here, before the header changes; a missing key found below leaves it
  // partly updated.
  if (Error err = JsonUnmarshal(input, dec)) return err;

  if (!dec.ParentHash) return missing("parentHash");
  ParentHash = *dec.ParentHash;
  if (!dec.UncleHash) return missing("sha3Uncles");
  UncleHash = *dec.UncleHash;
  if (dec.Coinbase) Coinbase = *dec.Coinbase;
  if (!dec.Root) return missing("stateRoot");
  Root = *dec.Root;
  if (!dec.TxHash) return missing("transactionsRoot");
  TxHash = *dec.TxHash;
  if (!dec.ReceiptHash) return missing("receiptsRoot");
  ReceiptHash = *dec.ReceiptHash;
  if (!dec.Bloom) return missing("logsBloom");
  Bloom = *dec.Bloom;
  if (!dec.Difficulty) return missing("difficulty");
  Difficulty = dec.Difficulty->ToInt();
  if (!dec.Number) return missing("number");
  Number = dec.Number->ToInt();
  if (!dec.GasLimit) return missing("gasLimit");
  GasLimit = dec.GasLimit->value();
  if (!dec.GasUsed) return missing("gasUsed");
  GasUsed = dec.GasUsed->value();
  if (!dec.Time) return missing("timestamp");
  Time = dec.Time->value();
  if (!dec.Extra) return missing("extraData");
  // Required means present: an empty byte string is enough, null is not.
  Extra = std::move(*dec.Extra);
  // Both seal forms are stored as given, without clearing the other as DecodeRLP does. If AuRaSeal
  // ends up non-empty, EncodeRLP uses it and leaves out the mix digest and nonce.
  if (dec.MixDigest) MixDigest = *dec.MixDigest;
  if (dec.Nonce) Nonce = *dec.Nonce;
  if (dec.AuRaStep) AuRaStep = *dec.AuRaStep;
  if (dec.AuRaSeal) AuRaSeal = std::move(*dec.AuRaSeal);
  // An absent or null key keeps the old value here and below. A header read into twice can so
  // carry a base fee from the first input, which changes its hash; use a fresh Header when the
  // input must decide everything.
  if (dec.BaseFee) BaseFee = dec.BaseFee->ToInt();
  if (dec.WithdrawalsHash) WithdrawalsHash = *dec.WithdrawalsHash;
  if (dec.BlobGasUsed) BlobGasUsed = dec.BlobGasUsed->value();
  if (dec.ExcessBlobGas) ExcessBlobGas = dec.ExcessBlobGas->value();
  if (dec.ParentBeaconBlockRoot) ParentBeaconBlockRoot = *dec.ParentBeaconBlockRoot;
  if (dec.Verkle) Verkle = *dec.Verkle;
  if (dec.VerkleProof) VerkleProof = std::move(*dec.VerkleProof);
  if (dec.VerkleKeyVals) {
    // The list is replaced, not extended. An empty array clears it, while null skips this block
    // and leaves the old pairs.
    VerkleKeyVals.clear();
    for (keyValueJSON& kv : *dec.VerkleKeyVals) {
      VerkleKeyVals.push_back(KeyValuePair{std::move(kv.Key), std::move(kv.Value)});
    }
  }
  return {};
}

}  // namespace ostrim::types
