#pragma once
// Signing records as the "v4" scheme expects, with libsecp256k1 directly, so that the scheme's
// checks are tested against an independent signer.

#include <secp256k1.h>

#include <array>
#include <cstdint>
#include <vector>

#include "crypto/ecdsa_key.h"
#include "crypto/keccak.h"
#include "p2p/enr/record.h"
#include "rlp/rlp.h"
#include "secp256k1/context.h"

namespace ostrim::p2p::enode::testing {

using Bytes = std::vector<std::uint8_t>;
using Secret = std::array<std::uint8_t, 32>;

inline Secret secretFor(std::uint8_t seed) {
  Secret key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + 7 * i + 1);
  return key;
}

inline crypto::PublicKey publicKeyOf(const Secret& secret) {
  return crypto::toECDSA(secret, true).value().PublicKey;
}

// The key's 65-byte uncompressed serialisation, by the library.
inline Bytes uncompressedOf(const Secret& secret) {
  const secp256k1_context* ctx = secp256k1::sharedContext().context;
  secp256k1_pubkey pk;
  if (!secp256k1_ec_pubkey_create(ctx, &pk, secret.data())) return {};
  Bytes out(65);
  std::size_t len = out.size();
  secp256k1_ec_pubkey_serialize(ctx, out.data(), &len, &pk, SECP256K1_EC_UNCOMPRESSED);
  return out;
}

// The 64-byte R || S signature (low S) of the record's signed content.
inline Bytes signContent(const enr::Record& r, const Secret& secret) {
  const Bytes content = rlp::EncodeToBytes(r.AppendElements({})).value();
  const common::Hash h = crypto::Keccak256Hash(content);
  const secp256k1_context* ctx = secp256k1::sharedContext().context;
  secp256k1_ecdsa_signature sig;
  if (!secp256k1_ecdsa_sign(ctx, &sig, h.data(), secret.data(), nullptr, nullptr)) return {};
  Bytes out(64);
  secp256k1_ecdsa_signature_serialize_compact(ctx, out.data(), &sig);
  return out;
}

}  // namespace ostrim::p2p::enode::testing
