#include "crypto/ecdsa_key.h"

#include <string.h>  // explicit_bzero

#include <array>
#include <optional>
#include <vector>

#include "base/format.h"
#include "crypto/curve_order.h"
#include "secp256k1/secp256.h"

namespace ostrim::crypto {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes pairs of hex digits. A bad character is reported before an odd length, and the first
// bad character wins, so the message points at the earliest defect.
struct HexDecode {
  std::vector<std::uint8_t> bytes;
  std::optional<char> badChar;
  bool oddLength = false;
};

HexDecode decodeHex(std::string_view text) {
  HexDecode out;
  out.bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = hexValue(text[i]);
    const int lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) {
      out.badChar = hi < 0 ? text[i] : text[i + 1];
      return out;
    }
    out.bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  if (text.size() % 2 == 1) {
    if (hexValue(text.back()) < 0) {
      out.badChar = text.back();
    } else {
      out.oddLength = true;
    }
  }
  return out;
}

// Clears key material so that it does not linger in freed memory.
void wipe(std::span<std::uint8_t> b) {
  if (!b.empty()) explicit_bzero(b.data(), b.size());
}

}  // namespace

Result<PrivateKey> HexToECDSA(std::string_view hexkey) {
  HexDecode decoded = decodeHex(hexkey);
  if (decoded.badChar) {
    wipe(decoded.bytes);
    return std::unexpected(NewError(Sprintf("invalid hex character %q in private key",
                                            static_cast<std::uint8_t>(*decoded.badChar))));
  }
  if (decoded.oddLength) {
    wipe(decoded.bytes);
    return std::unexpected(NewError("invalid hex data for private key"));
  }
  Result<PrivateKey> key = toECDSA(decoded.bytes, true);
  wipe(decoded.bytes);
  return key;
}

Result<PrivateKey> toECDSA(std::span<const std::uint8_t> d, bool strict) {
  const secp256k1::BitCurve& curve = secp256k1::S256();
  if (strict && d.size() * 8 != static_cast<std::size_t>(curve.BitSize)) {
    return std::unexpected(NewError(Sprintf("invalid length, need %d bits", curve.BitSize)));
  }
  math::BigInt D = math::BigInt::FromBytes(d);
  if (D >= curveOrderNBig()) return std::unexpected(NewError("invalid private key, >=N"));
  if (D.Sign() <= 0) return std::unexpected(NewError("invalid private key, zero or negative"));

  // Below N the value fits 32 bytes even when lenient input carried leading zero bytes, which
  // the point multiplication would otherwise refuse as an oversized scalar.
  std::array<std::uint8_t, 32> scalar{};
  D.FillBytes(scalar);
  const std::optional<secp256k1::Point> pub = curve.ScalarBaseMult(scalar);
  wipe(scalar);
  if (!pub) return std::unexpected(NewError("invalid private key"));
  return PrivateKey{PublicKey{&curve, pub->X, pub->Y}, std::move(D)};
}

Result<PublicKey> DecompressPubkey(std::span<const std::uint8_t> pubkey) {
  std::optional<secp256k1::Point> p = secp256k1::DecompressPubkey(pubkey);
  if (!p) return std::unexpected(NewError("invalid public key"));
  return PublicKey{&secp256k1::S256(), std::move(p->X), std::move(p->Y)};
}

}  // namespace ostrim::crypto
