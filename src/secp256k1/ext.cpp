#include "secp256k1/ext.h"

#include <secp256k1_ecdh.h>
#include <secp256k1_recovery.h>

#include <cstring>

#include "secp256k1/callbacks.h"

namespace ostrim::secp256k1 {

namespace {

constexpr unsigned int kSignVerifyFlags = 0x301;
static_assert(kSignVerifyFlags == (SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY));

// Hands back the product point itself instead of hashing it.
int copyPoint(unsigned char* output, const unsigned char* x32, const unsigned char* y32,
              void* /*data*/) {
  std::memcpy(output, x32, 32);
  std::memcpy(output + 32, y32, 32);
  return 1;
}

}  // namespace

secp256k1_context* secp256k1_context_create_sign_verify() {
  return secp256k1_context_create(kSignVerifyFlags);
}

int secp256k1_ext_ecdsa_recover(const secp256k1_context* ctx, unsigned char* pubkey65,
                                const unsigned char* sig65, const unsigned char* msg32) {
  secp256k1_ecdsa_recoverable_signature sig;
  secp256k1_pubkey pubkey;
  if (!secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &sig, sig65, sig65[64])) {
    return 0;
  }
  if (!secp256k1_ecdsa_recover(ctx, &pubkey, &sig, msg32)) return 0;
  std::size_t outlen = 65;
  return secp256k1_ec_pubkey_serialize(ctx, pubkey65, &outlen, &pubkey,
                                       SECP256K1_EC_UNCOMPRESSED);
}

int secp256k1_ext_ecdsa_verify(const secp256k1_context* ctx, const unsigned char* sig64,
                               const unsigned char* msg32, const unsigned char* pubkey,
                               std::size_t pubkeylen) {
  secp256k1_ecdsa_signature sig;
  secp256k1_pubkey key;
  if (!secp256k1_ecdsa_signature_parse_compact(ctx, &sig, sig64)) return 0;
  if (!secp256k1_ec_pubkey_parse(ctx, &key, pubkey, pubkeylen)) return 0;
  return secp256k1_ecdsa_verify(ctx, &sig, msg32, &key);
}

int secp256k1_ext_reencode_pubkey(const secp256k1_context* ctx, unsigned char* out,
                                  std::size_t outlen, const unsigned char* pubkey,
                                  std::size_t pubkeylen) {
  secp256k1_pubkey key;
  if (!secp256k1_ec_pubkey_parse(ctx, &key, pubkey, pubkeylen)) return 0;
  const unsigned int flags = outlen == 33 ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED;
  return secp256k1_ec_pubkey_serialize(ctx, out, &outlen, &key, flags);
}

// The public interface multiplies arbitrary points only as parsed public keys. Of its two such
// calls, secp256k1_ec_pubkey_tweak_mul runs the variable-time multiplication; secp256k1_ecdh runs
// the constant-time one, and with a hash function that copies the product out it is a plain
// point multiplication. Parsing the point as a key also rejects coordinates off the curve (or not
// below the field prime), so a bad point cannot lead the multiplication into a weaker group.
int secp256k1_ext_scalar_mul(const secp256k1_context* ctx, unsigned char* point,
                             const unsigned char* scalar) {
  if (point == nullptr) illegalArgumentCallback("point != NULL", nullptr);
  if (scalar == nullptr) illegalArgumentCallback("scalar != NULL", nullptr);

  unsigned char encoded[65];
  encoded[0] = 0x04;
  std::memcpy(encoded + 1, point, 64);
  secp256k1_pubkey key;
  if (!secp256k1_ec_pubkey_parse(ctx, &key, encoded, sizeof encoded)) return 0;

  unsigned char product[64];
  // Fails for a zero scalar and for one not below the group order.
  if (!secp256k1_ecdh(ctx, product, &key, scalar, copyPoint, nullptr)) return 0;
  std::memcpy(point, product, sizeof product);
  return 1;
}

}  // namespace ostrim::secp256k1
