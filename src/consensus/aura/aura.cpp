/*
 * Computes the event topic once, in a function-local static, so init merely forces that first
 * computation early.
 */
#include "consensus/aura/aura.h"

#include <span>
#include <string_view>

#include "crypto/keccak.h"

namespace ostrim::consensus::aura {

const common::Hash& initiateChangeEventTopic() {
  static const common::Hash topic = [] {
    constexpr std::string_view signature = "InitiateChange(bytes32,address[])";
    // The view's size leaves out the terminating NUL, which would change the hash.
    return crypto::Keccak256Hash(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size()));
  }();
  return topic;
}

void init() { initiateChangeEventTopic(); }

}  // namespace ostrim::consensus::aura
