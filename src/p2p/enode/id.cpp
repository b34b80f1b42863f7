/*
 * Converts node identifiers to and from hex text and RLP, and derives them from public keys. Text
 * comes in through ParseID, which UnmarshalText also uses, and goes out through String, on which
 * GoString and the formatter build.
 */
#include "p2p/enode/id.h"

#include "base/format.h"
#include "common/hexutility/errors.h"
#include "common/hexutility/hex.h"
#include "crypto/keccak.h"
#include "p2p/discover/v4wire/v4wire.h"

namespace ostrim::p2p::enode {

namespace {

const Error& errHexLength() {
  static const Error e = NewError("encoding/hex: odd length hex string");
  return e;
}

// Plain hex decoding: digit pairs from the left; a bad character is reported before an odd
// length, since it comes earlier in the text.
Result<std::vector<std::uint8_t>> decodeHex(std::string_view src) {
  std::vector<std::uint8_t> out;
  out.reserve(src.size() / 2);
  // j marks the second digit of a pair, so the loop stops when no full pair is left. For "abc" it
  // runs once and leaves j at 3, making src[j - 1] the leftover "c" that is checked below.
  std::size_t j = 1;
  for (; j < src.size(); j += 2) {
    const int a = hexutility::hexDigitValue(src[j - 1]);
    const int b = hexutility::hexDigitValue(src[j]);
    if (a < 0) {
      return std::unexpected(
          MakeError<hexutility::InvalidByteError>(static_cast<std::uint8_t>(src[j - 1])));
    }
    if (b < 0) {
      return std::unexpected(
          MakeError<hexutility::InvalidByteError>(static_cast<std::uint8_t>(src[j])));
    }
    out.push_back(static_cast<std::uint8_t>(a << 4 | b));
  }
  if (src.size() % 2 == 1) {
    if (hexutility::hexDigitValue(src[j - 1]) < 0) {
      return std::unexpected(
          MakeError<hexutility::InvalidByteError>(static_cast<std::uint8_t>(src[j - 1])));
    }
    return std::unexpected(errHexLength());
  }
  return out;
}

std::string idTypeName() { return "enode.ID"; }

}  // namespace

std::string ID::String() const {
  std::string out;
  out.reserve(2 * kLength);
  hexutility::appendHexDigits(out, b_);
  return out;
}

std::string ID::TerminalString() const {
  std::string out;
  out.reserve(16);
  hexutility::appendHexDigits(out, std::span<const std::uint8_t>(b_.data(), 8));
  return out;
}

std::string ID::GoString() const { return "enode.HexID(\"" + String() + "\")"; }

Error ID::UnmarshalText(std::string_view text) {
  auto id = ParseID(text);
  if (!id) return id.error();
  *this = *id;
  return Error();
}

Error ID::EncodeRLP(rlp::Writer& w) const { return rlp::Encode(w, b_); }

Error ID::DecodeRLP(rlp::Stream& s) {
  return rlp::detail::decodeByteArray(s, b_, &idTypeName);
}

void goFormat(FmtState& s, const ID& id) {
  // Tested before the switch, where 'v' would otherwise print the plain hex text.
  if (s.verb() == 'v' && s.spec.sharpV) {
    s.pad(id.GoString());
    return;
  }
  switch (s.verb()) {
    case 'v': case 's': case 'q': case 'x': case 'X':
      s.formatString(id.String());
      return;
    default:
      // Other verbs, such as %d, are applied to the raw bytes instead of the hex text.
      s.formatBytes(id.bytes());
  }
}

Result<ID> ParseID(std::string_view in) {
  if (in.starts_with("0x")) in.remove_prefix(2);
  auto b = decodeHex(in);
  if (!b) return std::unexpected(b.error());
  // Checked after decoding, so a bad character or odd length is reported ahead of a wrong size.
  // Empty input and a bare "0x" decode to no bytes and fail here. The copy below relies on this
  // check to stay within its array.
  if (b->size() != ID::kLength) {
    return std::unexpected(NewError(Sprintf("wrong length, want %d hex chars", 2 * ID::kLength)));
  }
  std::array<std::uint8_t, ID::kLength> a;
  std::copy(b->begin(), b->end(), a.begin());
  return ID(a);
}

ID PubkeyToIDV4(const crypto::PublicKey& key) {
  const discover::v4wire::PubkeyEncoded e = discover::v4wire::EncodePubkey(key);
  // Hashes just the two coordinates, without the lead byte of the usual uncompressed key form;
  // adding it would change every identifier.
  const common::Hash h = crypto::Keccak256Hash(e);
  std::array<std::uint8_t, ID::kLength> a;
  std::copy(h.data(), h.data() + ID::kLength, a.begin());
  return ID(a);
}

}  // namespace ostrim::p2p::enode
