/*
 * Checks lengths and then calls the library for recovery, verification and key re-encoding.
 * Recovery uses the caller's context; the other operations use sharedContext. The adapters receive
 * messages and signatures as bare pointers, so the size checks here keep their reads within
 * bounds. Bad input yields an error, false or an absent value, except in CompressPubkey, where it
 * is fatal.
 */
#include "secp256k1/secp256.h"

#include "base/fatal.h"
#include "secp256k1/ext.h"

namespace ostrim::secp256k1 {

// Built on the first call and kept, so it does not depend on static initialisation order; the
// other three errors work the same way.
const Error& ErrInvalidMsgLen() {
  static const Error e = NewError("invalid message length, need 32 bytes");
  return e;
}

const Error& ErrInvalidSignatureLen() {
  static const Error e = NewError("invalid signature length");
  return e;
}

const Error& ErrInvalidRecoveryID() {
  static const Error e = NewError("invalid signature recovery id");
  return e;
}

const Error& ErrRecoverFailed() {
  static const Error e = NewError("recovery failed");
  return e;
}

Result<std::vector<std::uint8_t>> RecoverPubkeyWithContext(const Context& context,
                                                           std::span<const std::uint8_t> msg,
                                                           std::span<const std::uint8_t> sig,
                                                           std::vector<std::uint8_t> buf) {
  if (msg.size() != 32) return std::unexpected(ErrInvalidMsgLen());
  // This must precede the read of sig[64].
  if (sig.size() != 65) return std::unexpected(ErrInvalidSignatureLen());
  // The library treats a larger id as misuse and would end the process.
  if (sig[64] >= 4) return std::unexpected(ErrInvalidRecoveryID());

  const std::size_t start = buf.size();
  // Ten bytes with a capacity of 64 leave room for 54, so a buffer of 75 is reserved and the ten
  // bytes are copied over.
  if (buf.capacity() - start < 65) {
    std::vector<std::uint8_t> grown;
    grown.reserve(start + 65);
    grown.assign(buf.begin(), buf.end());
    buf = std::move(grown);
  }
  buf.resize(start + 65);  // within capacity: the bytes stay where they are
  if (secp256k1_ext_ecdsa_recover(context.context, buf.data() + start, sig.data(), msg.data()) !=
      1) {
    // buf was taken by value, so a caller that moved its buffer in does not get it back on
    // failure.
    return std::unexpected(ErrRecoverFailed());
  }
  return buf;
}

bool VerifySignature(std::span<const std::uint8_t> pubkey, std::span<const std::uint8_t> msg,
                     std::span<const std::uint8_t> signature) {
  // An empty span may carry a null pointer, which the library treats as misuse and would end the
  // process.
  if (msg.size() != 32 || signature.size() != 64 || pubkey.empty()) return false;
  return secp256k1_ext_ecdsa_verify(sharedContext().context, signature.data(), msg.data(),
                                    pubkey.data(), pubkey.size()) == 1;
}

std::optional<Point> DecompressPubkey(std::span<const std::uint8_t> pubkey) {
  if (pubkey.size() != 33) return std::nullopt;
  std::uint8_t out[65];
  // The size of out, 65, selects the uncompressed form: the prefix at 0, X from 1 and Y from 33.
  if (secp256k1_ext_reencode_pubkey(sharedContext().context, out, sizeof out, pubkey.data(),
                                    pubkey.size()) != 1) {
    return std::nullopt;
  }
  const std::span<const std::uint8_t> key(out);
  return Point{math::BigInt::FromBytes(key.subspan(1, 32)),
               math::BigInt::FromBytes(key.subspan(33, 32))};
}

std::vector<std::uint8_t> CompressPubkey(const math::BigInt& x, const math::BigInt& y) {
  const std::vector<std::uint8_t> uncompressed = S256().Marshal(x, y);
  std::vector<std::uint8_t> out(33);
  // An output length of 33 selects the compressed form. Infinity, (0, 0), is not on the curve and
  // so ends the process.
  if (secp256k1_ext_reencode_pubkey(sharedContext().context, out.data(), out.size(),
                                    uncompressed.data(), uncompressed.size()) != 1) {
    fatal("libsecp256k1 error");
  }
  return out;
}

}  // namespace ostrim::secp256k1
