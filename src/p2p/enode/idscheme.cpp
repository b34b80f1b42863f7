/*
 * Implements the "v4" identity scheme: checking a node record's signature and deriving its
 * address. Verify loads the record's key as raw bytes through s256raw, while NodeAddr loads it
 * through Secp256k1, which decompresses it into coordinates.
 */
#include "p2p/enode/idscheme.h"

#include <memory>

#include "crypto/keccak.h"
#include "secp256k1/secp256.h"

namespace ostrim::p2p::enode {

namespace {
std::string s256rawTypeName() { return "enode.s256raw"; }
}  // namespace

const Error& ErrInvalidPublicKey() {
  static const Error e = NewError("invalid public key");
  return e;
}

Error Secp256k1::EncodeRLP(rlp::Writer& w) const {
  return rlp::Encode(w, secp256k1::CompressPubkey(Key.X, Key.Y));
}

Error Secp256k1::DecodeRLP(rlp::Stream& s) {
  auto buf = s.Bytes();
  if (!buf) return buf.error();
  auto pk = crypto::DecompressPubkey(*buf);
  if (!pk) return ErrInvalidPublicKey();
  // Assigned only after decompression succeeds, so a failed decode leaves the previous key in
  // place.
  Key = std::move(*pk);
  return Error();
}

Error s256raw::EncodeRLP(rlp::Writer& w) const { return rlp::Encode(w, bytes); }

Error s256raw::DecodeRLP(rlp::Stream& s) {
  auto b = s.Bytes();
  if (!b) return rlp::wrapStreamError(b.error(), &s256rawTypeName);
  bytes = std::move(*b);
  return Error();
}

Error V4ID::Verify(const enr::Record& r, std::span<const std::uint8_t> sig) const {
  s256raw entry;
  if (Error err = r.Load(entry)) return err;
  // A compressed key is 33 bytes, a parity byte and the 32-byte X; other lengths are turned away
  // before any hashing.
  if (entry.bytes.size() != 33) return ErrInvalidPublicKey();
  auto content = rlp::EncodeToBytes(r.AppendElements({}));
  if (!content) return content.error();
  // The signature is checked over this hash of the encoded elements, so their encoding must match
  // what the signer hashed.
  const common::Hash h = crypto::Keccak256Hash(*content);
  if (!secp256k1::VerifySignature(entry.bytes, std::span<const std::uint8_t>(h.data(), 32), sig)) {
    return enr::ErrInvalidSig();
  }
  return Error();
}

std::vector<std::uint8_t> V4ID::NodeAddr(const enr::Record& r) const {
  Secp256k1 pubkey;
  // A record whose key cannot be loaded gives an empty vector, which callers must tell apart from
  // a 32-byte address.
  if (r.Load(pubkey)) return {};
  return PubkeyToIDV4(pubkey.Key).Bytes();
}

const enr::SchemeMap& knownSchemes() {
  static const enr::SchemeMap m(enr::SchemeMap::Map{{"v4", std::make_shared<V4ID>()}});
  return m;
}

}  // namespace ostrim::p2p::enode
