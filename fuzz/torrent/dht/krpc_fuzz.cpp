// Decodes one datagram as a KRPC message, as a node does for every packet from anyone. Whatever
// decodes must encode again, and the encoding must decode to a message that encodes the same:
// nothing a peer sends may survive decoding in a form we cannot write back out.

#include <cstdint>
#include <cstdlib>

#include "torrent/dht/krpc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto m = torrent::dht::DecodeMsg(std::span<const std::uint8_t>(data, size));
  if (!m) return 0;
  const auto once = torrent::dht::EncodeMsg(*m);
  auto again = torrent::dht::DecodeMsg(once);
  if (!again) std::abort();
  if (torrent::dht::EncodeMsg(*again) != once) std::abort();
  return 0;
}
