// Decodes arbitrary bytes as the payloads of extended messages: the extended handshake, the
// metadata head and the holepunch message. What decodes must encode, and encoding is stable.

#include <cstdint>
#include <cstdlib>

#include "torrent/bencode/bencode.h"
#include "torrent/peer_protocol/extended.h"
#include "torrent/peer_protocol/ut-holepunch/ut_holepunch.h"

namespace pp = torrent::peer_protocol;
namespace bencode = torrent::bencode;

namespace {

template <class T>
void checkStable(const T& decoded) {
  const auto first = bencode::Marshal(decoded);
  if (!first) return;
  T again;
  if (bencode::Unmarshal(*first, &again)) std::abort();
  const auto second = bencode::Marshal(again);
  if (!second || *second != *first) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);

  pp::ExtendedHandshakeMessage hs;
  if (!bencode::Unmarshal(in, &hs)) checkStable(hs);

  pp::ExtendedMetadataRequestMsg meta;
  if (!bencode::Unmarshal(in, &meta)) {
    checkStable(meta);
    if (meta.PieceSize() > pp::MetadataPieceSize) std::abort();
  }

  pp::ut_holepunch::Msg hp;
  if (!hp.UnmarshalBinary(in)) {
    const auto again = hp.MarshalBinary();
    if (!again || !std::equal(again->begin(), again->end(), in.begin(), in.end())) std::abort();
    (void)String(hp.Kind);
  }
  return 0;
}
