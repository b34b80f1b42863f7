#pragma once
// The genesis blocks of the known networks: header values fixed here, the network's shared
// configuration, and the allocation read from the built-in file on every call.

#include <optional>
#include <string_view>

#include "types/genesis.h"

namespace ostrim::core {

// Each call reads and decodes the network's allocation again and returns a new record; its
// Config is the network's shared configuration. A built-in file that is missing or does not
// decode is a broken build and ends the process.
types::Genesis MainnetGenesisBlock();
types::Genesis HoleskyGenesisBlock();
types::Genesis SepoliaGenesisBlock();
types::Genesis GoerliGenesisBlock();
types::Genesis MumbaiGenesisBlock();
types::Genesis AmoyGenesisBlock();
types::Genesis BorMainnetGenesisBlock();
types::Genesis BorDevnetGenesisBlock();
types::Genesis GnosisGenesisBlock();
types::Genesis ChiadoGenesisBlock();

// The genesis of the network named exactly "mainnet", "holesky", "sepolia", "goerli", "mumbai",
// "amoy", "bor-mainnet", "bor-devnet", "gnosis" or "chiado"; none for any other name ("dev"
// included).
std::optional<types::Genesis> GenesisBlockByChainName(std::string_view name);

// Whether the build holds the named allocation file ("allocs/bor_devnet.json").
bool hasPrealloc(std::string_view fileName);

// The named built-in allocation file ("allocs/mainnet.json"), decoded. Ends the process with
// "Could not open genesis preallocation for %s: %v" or "Could not parse genesis preallocation
// for %s: %v".
types::GenesisAlloc readPrealloc(std::string_view fileName);

}  // namespace ostrim::core
