#pragma once
// The fixed values of the elliptic-curve integrated encryption scheme: its three parameter sets,
// the parameter set of each supported curve, the default curve and the package's errors. All are
// made once at start and only read afterwards.

#include <cstdint>
#include <variant>

#include "base/error.h"
#include "crypto/primitives/aes.h"
#include "crypto/primitives/elliptic.h"
#include "crypto/primitives/hash.h"
#include "secp256k1/curve.h"

namespace ostrim::crypto::ecies {

struct ECIESParams {
  primitives::HashConstructor Hash;
  primitives::HashID hashAlgo;
  primitives::BlockConstructor Cipher;
  std::int64_t BlockSize;
  std::int64_t KeyLen;
};

const ECIESParams& ECIES_AES128_SHA256();
const ECIESParams& ECIES_AES256_SHA384();
const ECIESParams& ECIES_AES256_SHA512();

// A curve object: secp256k1's or one of the NIST curves. Two curves are the same entry only when
// they are the same object.
using Curve = std::variant<const secp256k1::BitCurve*, const primitives::Curve*>;

// secp256k1's process-wide object.
Curve DefaultCurve();

// The parameter set for the curve object, or nullptr when the object has none.
const ECIESParams* ParamsFromCurve(const Curve& curve);

const Error& ErrImport();                      // "ecies: failed to import key"
const Error& ErrInvalidCurve();                // "ecies: invalid elliptic curve"
const Error& ErrInvalidPublicKey();            // "ecies: invalid public key"
const Error& ErrSharedKeyIsPointAtInfinity();  // "ecies: shared key is point at infinity"
const Error& ErrSharedKeyTooBig();             // "ecies: shared key params are too big"
const Error& ErrSharedTooLong();               // "ecies: shared secret is too long"
const Error& ErrInvalidMessage();              // "ecies: invalid message"
const Error& ErrUnsupportedECDHAlgorithm();    // "ecies: unsupported ECDH algorithm"
const Error& ErrUnsupportedECIESParameters();  // "ecies: unsupported ECIES parameters"
const Error& ErrInvalidKeyLen();               // "ecies: invalid key size (> 512) in ECIESParams"

// Makes the errors, the parameter sets and the curve table; runs after secp256k1::init.
// Idempotent and thread-safe.
void init();

}  // namespace ostrim::crypto::ecies
