/*
 * Derives repeatable secrets and hashes from a one-byte seed and turns them into signatures and
 * serialized public keys through direct libsecp256k1 calls on the context from sharedContext().
 * When signing or key creation fails, the result is an empty vector, which a test notices by size
 * or comparison.
 */
#pragma once
// Signing helpers for tests: libsecp256k1 signs, the wrapper under test recovers and verifies.

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "secp256k1/context.h"

namespace ostrim::secp256k1::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes fromHex(std::string_view text) {
  if (text.starts_with("0x")) text.remove_prefix(2);
  auto nibble = [](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    return static_cast<std::uint8_t>(c - 'A' + 10);
  };
  Bytes out;
  // Testing i + 1 keeps both digits of a pair in range, and also holds for empty text, where
  // size() - 1 would wrap around.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1])));
  }
  return out;
}

inline std::array<std::uint8_t, 32> secretFor(std::uint8_t seed) {
  std::array<std::uint8_t, 32> key{};
  // Neighbouring bytes differ by 7 modulo 256, so the key is never zero and never starts with two
  // 0xff bytes. That keeps it inside 1..N-1 for every seed; seed 0 gives 1, 8, 15 and so on.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + 7 * i + 1);
  return key;
}

inline std::array<std::uint8_t, 32> hashFor(std::uint8_t seed) {
  std::array<std::uint8_t, 32> h{};
  // The first byte is seed * 31 modulo 256. As 31 is odd, different seeds give different hashes.
  for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<std::uint8_t>(seed * 31 + i * 13);
  return h;
}

// R || S || recovery id, as the library signs it (S always low).
inline Bytes signRecoverable(const std::array<std::uint8_t, 32>& secret,
                             const std::array<std::uint8_t, 32>& hash) {
  const secp256k1_context* ctx = sharedContext().context;
  secp256k1_ecdsa_recoverable_signature sig;
  // The null nonce function selects the library's default deterministic nonce, so the same inputs
  // give the same signature.
  if (!secp256k1_ecdsa_sign_recoverable(ctx, &sig, hash.data(), secret.data(), nullptr, nullptr)) {
    return {};
  }
  Bytes out(65);
  int recid = 0;
  secp256k1_ecdsa_recoverable_signature_serialize_compact(ctx, out.data(), &recid, &sig);
  out[64] = static_cast<std::uint8_t>(recid);
  return out;
}

// The key of a secret, uncompressed (65 bytes) or compressed (33 bytes).
inline Bytes publicKeyOf(const std::array<std::uint8_t, 32>& secret, bool compressed) {
  const secp256k1_context* ctx = sharedContext().context;
  secp256k1_pubkey pk;
  if (!secp256k1_ec_pubkey_create(ctx, &pk, secret.data())) return {};
  Bytes out(compressed ? 33 : 65);
  // The length goes in as the buffer's capacity and comes back as the number of bytes written.
  std::size_t len = out.size();
  secp256k1_ec_pubkey_serialize(ctx, out.data(), &len, &pk,
                                compressed ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED);
  return out;
}

}  // namespace ostrim::secp256k1::testing
