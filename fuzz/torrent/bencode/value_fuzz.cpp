// Decodes arbitrary bytes as a dynamic value. The dynamic decoder accepts only canonical input
// (sorted keys, no leading zeros), so whatever it accepts must re-encode to the same bytes.

#include <cstdint>
#include <cstdlib>

#include "torrent/bencode/bencode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace torrent::bencode;
  const std::span<const std::uint8_t> in(data, size);
  Value v;
  if (Unmarshal(in, &v)) return 0;
  auto out = Marshal(v);
  if (!out) std::abort();
  if (out->size() != size || !std::equal(out->begin(), out->end(), data)) std::abort();
  return 0;
}
