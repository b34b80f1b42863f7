// Arbitrary bytes read as a genesis document, chain configuration included. A document that
// reads must write itself out, and what it writes must read back and write out the same again.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "types/genesis.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  ostrim::types::Genesis g;
  if (g.UnmarshalJSON(in)) return 0;

  auto out = g.MarshalJSON();
  check(out.has_value());
  ostrim::types::Genesis back;
  check(!back.UnmarshalJSON(*out));
  check((g.Config == nullptr) == (back.Config == nullptr));
  auto again = back.MarshalJSON();
  check(again.has_value());
  check(*again == *out);
  return 0;
}
