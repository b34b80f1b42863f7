#pragma once
// secp256k1 keys: parsing private keys and decompressing public keys.

#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.h"
#include "common/math/bigint.h"
#include "secp256k1/curve.h"

namespace ostrim::crypto {

struct PublicKey {
  const secp256k1::BitCurve* Curve = nullptr;
  math::BigInt X;
  math::BigInt Y;
};

struct PrivateKey {
  crypto::PublicKey PublicKey;
  math::BigInt D;
};

// A private key from hex digits without a "0x" prefix (the prefix reads as bad characters).
Result<PrivateKey> HexToECDSA(std::string_view hexkey);

// A private key from its big-endian bytes; strict demands exactly 32 of them. Without strict,
// longer input is accepted while its value stays below the group order.
Result<PrivateKey> toECDSA(std::span<const std::uint8_t> d, bool strict);

// The key of a 33-byte compressed encoding; "invalid public key" otherwise.
Result<PublicKey> DecompressPubkey(std::span<const std::uint8_t> pubkey);

}  // namespace ostrim::crypto
