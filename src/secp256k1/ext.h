#pragma once
// Adapters over libsecp256k1's public interface: each composite operation the wrapper needs as
// one call on raw buffers, returning 1 on success and 0 on failure.

#include <secp256k1.h>

#include <cstddef>

namespace ostrim::secp256k1 {

// A new context with the signing and verification tables (flags 0x301).
secp256k1_context* secp256k1_context_create_sign_verify();

// Recovers the signer's key from a 65-byte R || S || recovery id signature over a 32-byte hash and
// writes it uncompressed (0x04 || X || Y) into pubkey65. The recovery id must be below 4: the
// library treats a larger one as misuse.
int secp256k1_ext_ecdsa_recover(const secp256k1_context* ctx, unsigned char* pubkey65,
                                const unsigned char* sig65, const unsigned char* msg32);

// Verifies a 64-byte R || S signature over a 32-byte hash with a key in any encoding the library
// parses. Only low-S signatures (S <= N/2) pass.
int secp256k1_ext_ecdsa_verify(const secp256k1_context* ctx, const unsigned char* sig64,
                               const unsigned char* msg32, const unsigned char* pubkey,
                               std::size_t pubkeylen);

// Parses a public key and writes it again: compressed when outlen is exactly 33, else
// uncompressed (outlen must then be at least 65).
int secp256k1_ext_reencode_pubkey(const secp256k1_context* ctx, unsigned char* out,
                                  std::size_t outlen, const unsigned char* pubkey,
                                  std::size_t pubkeylen);

// Multiplies the affine point X || Y (64 bytes, big-endian, in and out) by a 32-byte big-endian
// scalar in constant time. A zero scalar or one not below the group order, or a point that is not
// on the curve, gives 0 and leaves the point as it was.
int secp256k1_ext_scalar_mul(const secp256k1_context* ctx, unsigned char* point,
                             const unsigned char* scalar);

}  // namespace ostrim::secp256k1
