#pragma once
// Node identifiers: the 32 bytes an identity scheme derives from a node record, written as 64
// lower-case hex digits without a prefix.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "crypto/ecdsa_key.h"
#include "rlp/rlp.h"

namespace ostrim {
class FmtState;
}

namespace ostrim::p2p::enode {

class ID {
 public:
  static constexpr std::size_t kLength = 32;

  constexpr ID() = default;
  constexpr explicit ID(const std::array<std::uint8_t, kLength>& b) : b_(b) {}

  // A new vector holding the 32 bytes.
  std::vector<std::uint8_t> Bytes() const { return {b_.begin(), b_.end()}; }
  // 64 lower-case hex digits.
  std::string String() const;
  // The first 8 bytes as 16 hex digits, for log lines.
  std::string TerminalString() const;
  std::string MarshalText() const { return String(); }
  // ParseID of the text; the identifier is unchanged on error.
  Error UnmarshalText(std::string_view text);
  // enode.HexID("<64 digits>"), the form %#v prints.
  std::string GoString() const;

  // A 32-byte string.
  Error EncodeRLP(rlp::Writer& w) const;
  Error DecodeRLP(rlp::Stream& s);

  std::uint8_t* data() { return b_.data(); }
  const std::uint8_t* data() const { return b_.data(); }
  static constexpr std::size_t size() { return kLength; }
  std::uint8_t& operator[](std::size_t i) { return b_[i]; }
  std::uint8_t operator[](std::size_t i) const { return b_[i]; }
  const std::array<std::uint8_t, kLength>& bytes() const { return b_; }

  friend bool operator==(const ID& a, const ID& b) { return a.b_ == b.b_; }
  friend std::strong_ordering operator<=>(const ID& a, const ID& b) {
    return std::memcmp(a.b_.data(), b.b_.data(), kLength) <=> 0;
  }

  static std::string_view goTypeName() { return "enode.ID"; }

 private:
  std::array<std::uint8_t, kLength> b_{};
};

// %v %s %q %x %X render the hex text as Go renders a Stringer; %#v the GoString form.
void goFormat(FmtState& s, const ID& id);

// 64 hex digits of either case, optionally after "0x" (lower-case x only). Errors: the hex
// decoder's ("encoding/hex: invalid byte: U+0058 'X'", "encoding/hex: odd length hex string"),
// then "wrong length, want 64 hex chars".
Result<ID> ParseID(std::string_view in);

// The identifier scheme "v4" gives the key: Keccak-256 of its 64-byte X || Y form.
ID PubkeyToIDV4(const crypto::PublicKey& key);

}  // namespace ostrim::p2p::enode

template <>
struct std::hash<ostrim::p2p::enode::ID> {
  std::size_t operator()(const ostrim::p2p::enode::ID& id) const noexcept {
    std::size_t v = 0;
    for (std::size_t i = 0; i < sizeof v; ++i) v = (v << 8) | id[i];
    return v;
  }
};
