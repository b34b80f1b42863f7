#include "types/header.h"

#include "base/fatal.h"
#include "base/format.h"
#include "types/hashing.h"

namespace ostrim::types {

namespace {

std::size_t byteLen(const math::BigInt& v) { return (v.BitLen() + 7) / 8; }

}  // namespace

std::size_t headerRecordSize() { return sizeof(Header); }

common::Hash Header::Hash() const {
  crypto::cryptopool::KeccakHandle sha = crypto::cryptopool::NewLegacyKeccak256();
  KeccakWriter w(*sha);
  // The hasher never refuses a write, so an error here is a header no encoding exists for;
  // hashing what was written so far would give unrelated headers one hash.
  if (Error err = EncodeRLP(w)) fatalf("header hash: %v", err);
  common::Hash h;
  sha->digest(std::span<std::uint8_t, 32>(h.data(), 32));
  return h;
}

common::StorageSize Header::Size() const {
  // Absent difficulty or number count as zero bytes.
  std::size_t n = headerRecordSize() + Extra.size();
  if (Difficulty) n += byteLen(*Difficulty);
  if (Number) n += byteLen(*Number);
  if (BaseFee) n += byteLen(*BaseFee);
  if (WithdrawalsHash) n += 32;
  if (BlobGasUsed) n += 8;
  if (ExcessBlobGas) n += 8;
  if (ParentBeaconBlockRoot) n += 32;
  return common::StorageSize{static_cast<double>(n)};
}

Error Header::SanityCheck() const {
  if (Number && !Number->IsUint64()) {
    return Errorf("too large block number: bitlen %d", Number->BitLen());
  }
  if (Difficulty) {
    if (const std::size_t bits = Difficulty->BitLen(); bits > 192) {
      return Errorf("too large block difficulty: bitlen %d", bits);
    }
  }
  if (Extra.size() > 100 * 1024) return Errorf("too large block extradata: size %d", Extra.size());
  if (BaseFee) {
    if (const std::size_t bits = BaseFee->BitLen(); bits > 256) {
      return Errorf("too large base fee: bitlen %d", bits);
    }
  }
  return {};
}

}  // namespace ostrim::types
