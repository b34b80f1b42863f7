/*
 * Each accessor builds its value in a function-local static, so the first caller makes it, even
 * when threads race, later callers share the same object, and init() merely calls them all to pay
 * that cost up front.
 */
#include "accounts/abi/values.h"

#include <string_view>

#include "common/big.h"
#include "crypto/keccak.h"

namespace ostrim::accounts::abi {

const std::array<std::uint8_t, 4>& revertSelector() {
  static const std::array<std::uint8_t, 4> selector = [] {
    constexpr std::string_view sig = "Error(string)";
    const std::vector<std::uint8_t> digest = crypto::Keccak256(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(sig.data()), sig.size()));
    // The selector is the first four bytes of the signature's Keccak-256 digest.
    return std::array<std::uint8_t, 4>{digest[0], digest[1], digest[2], digest[3]};
  }();
  return selector;
}

const RE2& typeRegex() {
  static const RE2 re("([a-zA-Z]+)(([0-9]+)(x([0-9]+))?)?");
  return re;
}

const math::BigInt& MaxUint256() {
  static const math::BigInt v = common::BigInt1().Lsh(256) - common::BigInt1();
  return v;
}

const math::BigInt& MaxInt256() {
  static const math::BigInt v = common::BigInt1().Lsh(255) - common::BigInt1();
  return v;
}

void init() {
  (void)revertSelector();
  (void)typeRegex();
  (void)MaxUint256();
  (void)MaxInt256();
}

}  // namespace ostrim::accounts::abi
