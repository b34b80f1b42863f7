#pragma once
// Keccak-256 of a value's RLP encoding, streamed into a pooled hasher.

#include <cstdint>
#include <span>
#include <utility>

#include "base/error.h"
#include "common/hash.h"
#include "crypto/cryptopool/keccak.h"
#include "crypto/cryptopool/pools.h"
#include "rlp/rlp.h"

namespace ostrim::types {

// An RLP writer that absorbs everything into a hasher.
class KeccakWriter final : public rlp::Writer {
 public:
  explicit KeccakWriter(crypto::cryptopool::LegacyKeccak256& sha) : sha_(&sha) {}
  std::pair<std::size_t, Error> Write(std::span<const std::uint8_t> data) override {
    sha_->absorb(data);
    return {data.size(), Error()};
  }

 private:
  crypto::cryptopool::LegacyKeccak256* sha_;
};

// The Keccak-256 of x's RLP encoding. An encoding error is not reported: the digest covers
// whatever was written before it.
template <class T>
common::Hash rlpHash(const T& x) {
  crypto::cryptopool::KeccakHandle sha = crypto::cryptopool::NewLegacyKeccak256();
  KeccakWriter w(*sha);
  // A value that writes itself streams straight into the hasher.
  if constexpr (rlp::detail::ConstEncoder<T>) {
    (void)x.EncodeRLP(w);
  } else {
    (void)rlp::Encode(w, x);
  }
  common::Hash h;
  sha->digest(std::span<std::uint8_t, 32>(h.data(), 32));
  return h;
}

}  // namespace ostrim::types
