/*
 * Range-checks signature values and recovers public keys through the shared secp256k1 context.
 */
#include "crypto/signature.h"

#include "crypto/curve_order.h"
#include "secp256k1/secp256.h"

namespace ostrim::crypto {

bool ValidateSignatureValues(std::uint8_t v, const u256::Int& r, const u256::Int& s,
                             bool homestead) {
  if (r.IsZero() || s.IsZero()) return false;
  // For any valid (r, s), (r, n - s) is valid too; Homestead admits only the lower s, the half
  // itself included.
  if (homestead && s > halfCurveOrderN) return false;
  return r < curveOrderN && s < curveOrderN && (v == 0 || v == 1);
}

Result<std::vector<std::uint8_t>> Ecrecover(std::span<const std::uint8_t> hash,
                                            std::span<const std::uint8_t> sig) {
  return secp256k1::RecoverPubkeyWithContext(secp256k1::sharedContext(), hash, sig, {});
}

}  // namespace ostrim::crypto
