#pragma once
// Fixed block data of the known networks: the bad blocks of mainnet and, per chain name, the
// block numbers the node singles out.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/hash.h"

namespace ostrim::core {

// The known bad block hashes, each mapped to true.
const std::unordered_map<common::Hash, bool>& BadHashes();

// Per chain name, ascending block numbers: "mainnet" and "bor-mainnet".
const std::unordered_map<std::string, std::vector<std::uint64_t>>& ChainBlockNumbers();

}  // namespace ostrim::core
