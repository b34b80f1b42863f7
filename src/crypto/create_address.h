#pragma once
// Addresses of contracts made by CREATE and CREATE2.

#include <array>
#include <cstdint>
#include <span>

#include "common/address.h"

namespace ostrim::crypto {

// The last 20 bytes of Keccak-256 of the RLP list [sender, nonce].
common::Address CreateAddress(const common::Address& sender, std::uint64_t nonce);

// The last 20 bytes of Keccak-256 of 0xff ‖ sender ‖ salt ‖ initHash (EIP-1014); initHash is
// used as given, whatever its length.
common::Address CreateAddress2(const common::Address& sender, const std::array<std::uint8_t, 32>& salt,
                               std::span<const std::uint8_t> initHash);

}  // namespace ostrim::crypto
