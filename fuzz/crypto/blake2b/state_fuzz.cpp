// A saved BLAKE2b state from outside, restored and then written to and summed: a restored state
// must either be refused or behave like one a digest could have saved.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "crypto/blake2b/blake2b.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrim::crypto::blake2b;
  auto d = std::move(*newDigest(64, {}));
  const std::span<const std::uint8_t> in(data, size);
  const std::size_t cut = std::min<std::size_t>(size, 213);
  if (d->UnmarshalBinary(in.first(cut))) return 0;
  const auto tail = in.subspan(cut);
  d->Write(tail);
  const auto sum = d->Sum({});
  if (sum.size() != static_cast<std::size_t>(d->Size())) std::abort();
  auto saved = d->MarshalBinary();
  if (!saved || saved->size() != 213) std::abort();
  auto again = std::move(*newDigest(1, {}));
  if (again->UnmarshalBinary(*saved) || again->Sum({}) != sum) std::abort();
  return 0;
}
