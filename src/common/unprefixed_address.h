#pragma once
// A 20-byte address whose text form is its 40 digits without "0x" (the keys of a genesis
// allocation).

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "common/address.h"

namespace ostrim::common {

class UnprefixedAddress {
 public:
  constexpr UnprefixedAddress() = default;
  constexpr explicit UnprefixedAddress(const Address& a) : bytes_(a.array()) {}
  constexpr Address address() const { return Address(bytes_); }

  // The 40 lower-case digits.
  std::string MarshalText() const;
  // 40 digits of either case, "0x"/"0X" optional; unchanged on error.
  Error UnmarshalText(std::string_view text);

  static std::string_view goTypeName() { return "common.UnprefixedAddress"; }
  friend constexpr bool operator==(const UnprefixedAddress&, const UnprefixedAddress&) = default;
  friend constexpr std::strong_ordering operator<=>(const UnprefixedAddress& a,
                                                    const UnprefixedAddress& b) {
    return fixed_detail::compareBytes(a.bytes_, b.bytes_);
  }

 private:
  std::array<std::uint8_t, 20> bytes_{};
};

}  // namespace ostrim::common
