#pragma once
// The start-up values of the node-identifier package.

#include <array>
#include <cstdint>

namespace re2 {
class RE2;
}

namespace ostrim::p2p::enode {

// An all-zero IPv6-sized address, the unset address of a node.
inline constexpr std::array<std::uint8_t, 16> zeroAddressBytes{};

// A node given only by its hex identifier, with an optional "enode://" in any letter case;
// group 1 is the hex text.
const re2::RE2& bareNodeIDPattern();

// Builds the scheme maps and compiles the pattern; idempotent. Each is also built on first use.
void init();

}  // namespace ostrim::p2p::enode
