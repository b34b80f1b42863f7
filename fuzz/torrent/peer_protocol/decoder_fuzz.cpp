// Decodes arbitrary bytes as a stream of peer wire frames. Whatever decodes must encode back to
// exactly the bytes it came from, and no frame may take more than the length limit allows.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "torrent/io/io.h"
#include "torrent/peer_protocol/decoder.h"

namespace pp = torrent::peer_protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the set-up: with or without a block pool, and the length limit.
  const std::uint8_t setup = data[0];
  const std::span<const std::uint8_t> in(data + 1, size - 1);
  constexpr pp::Integer kMax = 1 << 15;
  pp::BufferPool pool(4);
  const bool pooled = setup & 1;
  const pp::Integer maxLen = (setup & 2) ? kMax : 64;

  torrent::io::BytesReader r(in);
  pp::Decoder d{&r, pooled ? &pool : nullptr, maxLen};
  for (int frames = 0; frames < 1000; ++frames) {
    if (pooled) {
      auto buf = std::make_unique<std::vector<std::uint8_t>>();
      buf->reserve(1 << 14);
      pool.Put(std::move(buf));
    }
    const std::size_t start = r.Pos();
    pp::Message m;
    if (d.Decode(m)) break;
    const auto frame = in.subspan(start, r.Pos() - start);
    if (frame.size() > maxLen + 4u) std::abort();
    const auto again = m.MarshalBinary();
    if (!again || !std::equal(again->begin(), again->end(), frame.begin(), frame.end())) {
      std::abort();
    }
    (void)m.RequestSpec().String();
  }
  return 0;
}
