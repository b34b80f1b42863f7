/*
 * Holds the shared error values and parameter sets for ECIES and maps a curve to its set. Each
 * value is a function-local static, built on first call and returned by reference afterwards, so
 * it does not depend on initialisation order between translation units. init calls the accessors
 * early so that later calls find them built.
 */
#include "crypto/ecies/params.h"

#include <array>
#include <utility>

#include "base/format.h"
#include "crypto/primitives/sha2.h"

namespace ostrim::crypto::ecies {
namespace {

constexpr int kMaxKeyBits = 512;

}  // namespace

#define OSTRIM_ECIES_ERROR(name, text)          \
  const Error& name() {                         \
    static const Error err = NewError(text);    \
    return err;                                 \
  }

OSTRIM_ECIES_ERROR(ErrImport, "ecies: failed to import key")
OSTRIM_ECIES_ERROR(ErrInvalidCurve, "ecies: invalid elliptic curve")
OSTRIM_ECIES_ERROR(ErrInvalidPublicKey, "ecies: invalid public key")
OSTRIM_ECIES_ERROR(ErrSharedKeyIsPointAtInfinity, "ecies: shared key is point at infinity")
OSTRIM_ECIES_ERROR(ErrSharedKeyTooBig, "ecies: shared key params are too big")
OSTRIM_ECIES_ERROR(ErrSharedTooLong, "ecies: shared secret is too long")
OSTRIM_ECIES_ERROR(ErrInvalidMessage, "ecies: invalid message")
OSTRIM_ECIES_ERROR(ErrUnsupportedECDHAlgorithm, "ecies: unsupported ECDH algorithm")
OSTRIM_ECIES_ERROR(ErrUnsupportedECIESParameters, "ecies: unsupported ECIES parameters")
#undef OSTRIM_ECIES_ERROR

const Error& ErrInvalidKeyLen() {
  // Formatted rather than made by the macro, so that the text follows kMaxKeyBits.
  static const Error err = Errorf("ecies: invalid key size (> %d) in ECIESParams", kMaxKeyBits);
  return err;
}

const ECIESParams& ECIES_AES128_SHA256() {
  static const ECIESParams p{primitives::NewSHA256, primitives::HashID::SHA256,
                             primitives::NewAESCipher, 16, 16};
  return p;
}

const ECIESParams& ECIES_AES256_SHA384() {
  // Differs from the AES-128 set in its hash and in the last field, 32 instead of 16; the cipher
  // constructor is the same.
  static const ECIESParams p{primitives::NewSHA384, primitives::HashID::SHA384,
                             primitives::NewAESCipher, 16, 32};
  return p;
}

const ECIESParams& ECIES_AES256_SHA512() {
  static const ECIESParams p{primitives::NewSHA512, primitives::HashID::SHA512,
                             primitives::NewAESCipher, 16, 32};
  return p;
}

Curve DefaultCurve() { return &secp256k1::S256(); }

// Compares curve with handles made from the addresses of the four shared curve objects, of which
// secp256k1 and P-256 use the same set. The result points to a static and is not the caller's to
// free; nullptr means no set is known for the curve, so test it before use.
const ECIESParams* ParamsFromCurve(const Curve& curve) {
  static const std::array<std::pair<Curve, const ECIESParams*>, 4> table{{
      {&secp256k1::S256(), &ECIES_AES128_SHA256()},
      {&primitives::P256(), &ECIES_AES128_SHA256()},
      {&primitives::P384(), &ECIES_AES256_SHA384()},
      {&primitives::P521(), &ECIES_AES256_SHA512()},
  }};
  for (const auto& [key, params] : table) {
    if (key == curve) return params;
  }
  return nullptr;
}

void init() {
  using ErrorValue = const Error& (*)();
  // Calling an accessor is what builds its error. One left out of this list would still work, but
  // be built at its first use.
  for (ErrorValue err :
       {ErrImport, ErrInvalidCurve, ErrInvalidPublicKey, ErrSharedKeyIsPointAtInfinity,
        ErrSharedKeyTooBig, ErrSharedTooLong, ErrInvalidMessage, ErrUnsupportedECDHAlgorithm,
        ErrUnsupportedECIESParameters, ErrInvalidKeyLen}) {
    (void)err();
  }
  (void)DefaultCurve();
  (void)ParamsFromCurve(DefaultCurve());
}

}  // namespace ostrim::crypto::ecies
