#pragma once
// The development network's block signer. Its key is a secret supplied as a setting: the
// environment variable OSTRIM_DEV_SIGNER_KEY, else the build setting of the same name; either
// holds 64 lowercase hex digits (a secp256k1 private key). The key is never printed.

#include <string_view>

#include "base/error.h"
#include "common/address.h"
#include "crypto/ecdsa_key.h"

namespace ostrim::core {

inline constexpr std::string_view kDevSignerKeyVariable = "OSTRIM_DEV_SIGNER_KEY";

struct DevSigner {
  crypto::PrivateKey Key;
  common::Address Address;  // derived from the key
};

// The signer read at start; nullptr when neither setting holds a key.
const DevSigner* DevnetSigner();

// The signer of a key text: exactly 64 lowercase hex digits of a valid private key. The error
// never quotes the text.
Result<DevSigner> devSignerFromHex(std::string_view keyHex);

// Reads the setting. A malformed key ends the process (without showing it). Idempotent; runs
// from core's start-up, after the secp256k1 contexts exist.
void initDevSigner();

}  // namespace ostrim::core
