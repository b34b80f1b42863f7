#include "chain/json_big.h"

#include <charconv>
#include <cstdint>

#include "base/format.h"

namespace ostrim::chain {

Error JsonBigInt::UnmarshalJSON(std::string_view raw) {
  if (raw == "null") return {};
  // Most configuration numbers fit a machine word: skip the general parser for them.
  std::uint64_t small = 0;
  const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), small, 10);
  if (ec == std::errc() && end == raw.data() + raw.size() && !raw.empty() && raw[0] != '-') {
    math::BigInt::operator=(math::BigInt::FromUint64(small));
    return {};
  }
  // Only what a JSON integer literal can look like: '+' and other bases never reach here.
  if (!raw.empty() && raw[0] != '+') {
    if (auto v = math::BigInt::FromString(raw, 10)) {
      math::BigInt::operator=(std::move(*v));
      return {};
    }
  }
  return NewError(Sprintf("math/big: cannot unmarshal %q into a *big.Int", std::string(raw)));
}

Result<std::string> JsonBigInt::MarshalJSON() const { return Text(10); }

}  // namespace ostrim::chain
