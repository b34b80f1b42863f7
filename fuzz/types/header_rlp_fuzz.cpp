// Arbitrary bytes decoded as a block header. The first byte tells whether Verkle fields are
// expected; the rest is the encoding. A header that decodes must encode back to exactly those
// bytes, hash to their digest, predict its own payload length, and survive its JSON form.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "crypto/cryptopool/keccak.h"
#include "rlp/rlp.h"
#include "types/header.h"

namespace {

namespace types = ostrim::types;
namespace rlp = ostrim::rlp;

void check(bool ok) {
  if (!ok) std::abort();
}

std::size_t payloadSize(std::span<const std::uint8_t> enc) {
  const std::size_t head = enc[0] <= 0xF7 ? 1 : 1 + (enc[0] - 0xF7);
  return enc.size() - head;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool verkle = (data[0] & 1) != 0;
  const std::span<const std::uint8_t> in(data + 1, size - 1);

  types::Header h;
  h.Verkle = verkle;
  if (rlp::DecodeBytes(in, h)) return 0;

  auto out = rlp::EncodeToBytes(h);
  check(out.has_value());
  check(std::vector<std::uint8_t>(in.begin(), in.end()) == *out);
  check(h.EncodingSize() == payloadSize(in));
  check(h.Hash() == ostrim::common::Hash(ostrim::crypto::cryptopool::keccak256(in)));
  (void)h.SanityCheck();
  (void)h.Size();

  auto json = h.MarshalJSON();
  check(json.has_value());
  types::Header back;
  check(!back.UnmarshalJSON(*json));
  check(back == h);
  return 0;
}
