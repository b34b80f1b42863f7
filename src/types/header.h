#pragma once
// The block header: the record every block's hash is computed from. Its RLP is written and read
// by hand: two seal forms (proof-of-work and AuRa), five optional trailing fields of later forks
// that come in a fixed order, and the Verkle fields.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "common/address.h"
#include "common/hash.h"
#include "common/math/bigint.h"
#include "common/storage_size.h"
#include "rlp/io.h"
#include "types/block_nonce.h"
#include "types/bloom.h"
#include "types/verkle.h"

namespace ostrim::rlp {
class Stream;
}

namespace ostrim::types {

struct Header {
  common::Hash ParentHash;
  common::Hash UncleHash;
  common::Address Coinbase;
  common::Hash Root;
  common::Hash TxHash;
  common::Hash ReceiptHash;
  types::Bloom Bloom;
  std::optional<math::BigInt> Difficulty;
  std::optional<math::BigInt> Number;
  std::uint64_t GasLimit = 0;
  std::uint64_t GasUsed = 0;
  std::uint64_t Time = 0;
  std::vector<std::uint8_t> Extra;

  // The proof-of-work seal, used while AuRaSeal is empty.
  common::Hash MixDigest;
  BlockNonce Nonce;
  // The AuRa seal; a non-empty AuRaSeal selects this form.
  std::uint64_t AuRaStep = 0;
  std::vector<std::uint8_t> AuRaSeal;

  // The fields of later forks, in this order. A header read from RLP carries one only with all
  // before it; one built otherwise may have gaps, and encodes (and hashes) with them.
  std::optional<math::BigInt> BaseFee;
  std::optional<common::Hash> WithdrawalsHash;
  std::optional<std::uint64_t> BlobGasUsed;
  std::optional<std::uint64_t> ExcessBlobGas;
  std::optional<common::Hash> ParentBeaconBlockRoot;

  // Not encoded: tells the codec that the two Verkle fields follow the optional ones.
  bool Verkle = false;
  std::vector<std::uint8_t> VerkleProof;
  std::vector<KeyValuePair> VerkleKeyVals;

  // The payload length of the header's RLP list, computed without encoding.
  std::size_t EncodingSize() const;
  // Writes the whole encoding to w: each optional field that is set, whether or not the ones
  // before it are, and the Verkle fields when Verkle is set. A negative big integer or one wider
  // than 256 bits has no item and is refused before anything is written; otherwise the first
  // write error is returned, possibly after part of the encoding.
  Error EncodeRLP(rlp::Writer& w) const;
  // Reads one header from s; set Verkle beforehand when Verkle fields are expected. The seal
  // form not read is cleared, and Verkle is cleared when the list ends before the Verkle fields,
  // so that the header encodes back into the bytes read; optional fields after the end of the
  // list keep their values. An AuRa seal must not be empty. On error the fields read so far stay
  // set.
  Error DecodeRLP(rlp::Stream& s);

  // Keccak-256 of the encoding. A header that EncodeRLP refuses (a negative or over-wide big
  // integer, which no decoder produces) stops the process: it has no hash.
  common::Hash Hash() const;
  // An estimate of the memory the header takes.
  common::StorageSize Size() const;
  // The first limit the header exceeds, or nil.
  Error SanityCheck() const;

  // One object with every key, null for absent values, and the header's "hash". Never fails
  // (the result type matches the other JSON writers); a header Hash refuses stops the process.
  Result<std::string> MarshalJSON() const;
  // Reads the keys MarshalJSON writes ("hash" is ignored). Fields are stored in key order up to
  // the first required key that is absent or null, which is an error.
  Error UnmarshalJSON(std::string_view input);

  static std::string_view goTypeName() { return "types.Header"; }
  friend bool operator==(const Header&, const Header&) = default;
};

// Writes an RLP list header for a payload of size bytes to w in one Write; b is the caller's
// scratch of at least 9 bytes.
Error EncodeStructSizePrefix(std::uint64_t size, rlp::Writer& w, std::span<std::uint8_t> b);

// The in-memory size of a Header record, as Size counts it.
std::size_t headerRecordSize();

}  // namespace ostrim::types
