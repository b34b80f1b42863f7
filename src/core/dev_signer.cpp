/*
 * Derives a signer and its address from a hex private key and keeps the one signer of the process.
 * initDevSigner chooses the key text, devSignerFromHex parses it, and the result lands in the
 * static behind signer(). DevnetSigner reads that static without locking, so initDevSigner must
 * have finished before other threads ask.
 */
#include "core/dev_signer.h"

#include <array>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "base/fatal.h"
#include "crypto/keccak.h"

namespace ostrim::core {

namespace {

// The build setting's value; generated so that only this file sees it.
constexpr std::string_view kBuiltInKey =
#include "dev_signer_key.inc"
    ;

std::optional<DevSigner>& signer() {
  static std::optional<DevSigner> s;
  return s;
}

const Error& errBadKey() {
  static const Error err = NewError("not a private key of 64 lowercase hex digits");
  return err;
}

}  // namespace

Result<DevSigner> devSignerFromHex(std::string_view keyHex) {
  if (keyHex.size() != 64 || keyHex.find_first_not_of("0123456789abcdef") != keyHex.npos) {
    return std::unexpected(errBadKey());
  }
  // HexToECDSA's own errors may quote a character of the key, so they are not passed on.
  Result<crypto::PrivateKey> key = crypto::HexToECDSA(keyHex);
  if (!key) return std::unexpected(errBadKey());
  std::array<std::uint8_t, 64> pub{};
  // Each coordinate fills exactly 32 bytes, X before Y; dropping leading zeros would shift the
  // hashed bytes and yield another address.
  key->PublicKey.X.FillBytes(std::span(pub).first<32>());
  key->PublicKey.Y.FillBytes(std::span(pub).last<32>());
  const common::Hash digest = crypto::Keccak256Hash(pub);
  DevSigner out{.Key = std::move(*key), .Address = {}};
  // The address is the last 20 of the hash's 32 bytes, hence the offset 12.
  out.Address.SetBytes(std::span<const std::uint8_t>(digest.data() + 12, 20));
  return out;
}

const DevSigner* DevnetSigner() {
  const std::optional<DevSigner>& s = signer();
  return s ? &*s : nullptr;
}

void initDevSigner() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::string_view keyHex = kBuiltInKey;
    const std::string variable(kDevSignerKeyVariable);
    // A variable that is set but empty counts as unset, so the built-in key still applies.
    if (const char* env = std::getenv(variable.c_str()); env != nullptr && *env != '\0') {
      keyHex = env;
    }
    if (keyHex.empty()) return;
    Result<DevSigner> parsed = devSignerFromHex(keyHex);
    if (!parsed) fatalf("%s: %v", kDevSignerKeyVariable, parsed.error());
    signer() = std::move(*parsed);
  });
}

}  // namespace ostrim::core
