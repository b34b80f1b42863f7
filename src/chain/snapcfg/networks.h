#pragma once
// The networks that ship preverified snapshot lists and web-seed tables, in the order in which
// their lists are built in.

#include <array>
#include <string_view>

namespace ostrim::chain::snapcfg {

inline constexpr std::array<std::string_view, 8> kNetworks = {
    "mainnet", "sepolia", "goerli", "mumbai", "amoy", "bor-mainnet", "gnosis", "chiado",
};

}  // namespace ostrim::chain::snapcfg
