#pragma once
// The identity scheme "v4" (secp256k1 keys, Keccak-256 node identifiers) and the record entries
// that carry a node's public key.
//
// knownSchemes() is the map to check records that come from other nodes with. The "null" scheme,
// which accepts every record, lives apart in null_scheme.h and must never be offered peer input.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "crypto/ecdsa_key.h"
#include "p2p/enode/id.h"
#include "p2p/enr/entry.h"
#include "p2p/enr/record.h"
#include "rlp/rlp.h"

namespace ostrim::p2p::enode {

// "invalid public key".
const Error& ErrInvalidPublicKey();

// The node's public key under "secp256k1", written as the 33-byte compressed point.
class Secp256k1 final : public enr::Entry {
 public:
  Secp256k1() = default;
  explicit Secp256k1(crypto::PublicKey key) : Key(std::move(key)) {}

  std::string ENRKey() const override { return "secp256k1"; }
  // A key off the curve is a programming error and ends the process.
  Error EncodeRLP(rlp::Writer& w) const override;
  // Stream errors, or "invalid public key" for anything but a valid compressed point.
  Error DecodeRLP(rlp::Stream& s) override;

  crypto::PublicKey Key;
};

// The same entry's bytes, not interpreted.
class s256raw final : public enr::Entry {
 public:
  std::string ENRKey() const override { return "secp256k1"; }
  Error EncodeRLP(rlp::Writer& w) const override;
  Error DecodeRLP(rlp::Stream& s) override;

  std::vector<std::uint8_t> bytes;
};

// Records signed with secp256k1 over Keccak-256 of their content; the node address is
// PubkeyToIDV4 of the record's key.
class V4ID final : public enr::IdentityScheme {
 public:
  // The "secp256k1" entry's load error, "invalid public key" when it is not 33 bytes, or
  // "invalid signature on node record" unless sig is a 64-byte lower-S signature by that key.
  Error Verify(const enr::Record& r, std::span<const std::uint8_t> sig) const override;
  // 32 bytes, or empty when the record has no valid key.
  std::vector<std::uint8_t> NodeAddr(const enr::Record& r) const override;
};

// The schemes records from the network are checked with: "v4" only.
const enr::SchemeMap& knownSchemes();

}  // namespace ostrim::p2p::enode
