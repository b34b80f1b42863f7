#pragma once
// Signature recovery and verification and public-key encodings over the library contexts.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/error.h"
#include "common/math/bigint.h"
#include "secp256k1/context.h"
#include "secp256k1/curve.h"

namespace ostrim::secp256k1 {

const Error& ErrInvalidMsgLen();        // "invalid message length, need 32 bytes"
const Error& ErrInvalidSignatureLen();  // "invalid signature length"
const Error& ErrInvalidRecoveryID();    // "invalid signature recovery id"
const Error& ErrRecoverFailed();        // "recovery failed"

// The signer's uncompressed key (0x04 || X || Y) of a 65-byte R || S || recovery id signature
// over a 32-byte hash, appended to buf: written into buf's spare capacity when it has room for 65
// more bytes, else into a new buffer that starts with a copy of buf. Errors in order: message
// length, signature length, recovery id, then recovery itself.
Result<std::vector<std::uint8_t>> RecoverPubkeyWithContext(const Context& context,
                                                           std::span<const std::uint8_t> msg,
                                                           std::span<const std::uint8_t> sig,
                                                           std::vector<std::uint8_t> buf);

// Whether signature (64 bytes R || S, S at most N/2) signs the 32-byte msg under pubkey, given in
// any encoding the library parses. Wrong lengths and an empty key give false.
bool VerifySignature(std::span<const std::uint8_t> pubkey, std::span<const std::uint8_t> msg,
                     std::span<const std::uint8_t> signature);

// The coordinates of a 33-byte compressed key; absent for any other length or a non-point.
std::optional<Point> DecompressPubkey(std::span<const std::uint8_t> pubkey);

// The 33-byte compressed form of a point on the curve. A point the library rejects is a
// programming error and ends the process.
std::vector<std::uint8_t> CompressPubkey(const math::BigInt& x, const math::BigInt& y);

}  // namespace ostrim::secp256k1
