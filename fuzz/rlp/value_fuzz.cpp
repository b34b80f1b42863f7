// Arbitrary bytes decoded as the dynamic value tree, as a list of byte strings, as raw items and
// walked item by item through the stream: nothing may crash, hang or allocate without bound, and
// whatever is accepted must re-encode to exactly the input.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "rlp/rlp.h"

namespace {

using ostrim::Error;
namespace rlp = ostrim::rlp;

void check(bool ok) {
  if (!ok) std::abort();
}

template <class T>
void roundTrip(std::span<const std::uint8_t> in) {
  T v{};
  if (rlp::DecodeBytes(in, v)) return;
  auto out = rlp::EncodeToBytes(v);
  check(out.has_value());
  check(std::vector<std::uint8_t>(in.begin(), in.end()) == *out);
}

// Walks every item with the stream's own calls, entering every list.
void walk(rlp::Stream& s, int budget) {
  while (budget-- > 0) {
    auto [kind, size, err] = s.Kind();
    if (err) return;
    if (kind == rlp::Kind::List) {
      if (!s.List()) return;
      walk(s, budget);
      if (s.ListEnd()) return;
    } else if (size <= 8) {
      if (!s.Uint() && !s.Bytes()) return;
    } else if (!s.Bytes()) {
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  roundTrip<rlp::Any>(in);
  roundTrip<std::vector<std::vector<std::uint8_t>>>(in);
  roundTrip<rlp::RawValue>(in);
  rlp::Stream s(in);
  walk(s, 10000);
  return 0;
}
