#pragma once
// Start-up filling of the system-contract code records: the genesis allocations and block
// allocations of the bor networks, and the two versions of the gnosis token contract.

#include <cstdint>

#include "common/address.h"
#include "core/systemcontracts/code_records.h"
#include "params/hex_constants.h"
#include "types/constants.h"
#include "types/genesis.h"

namespace ostrim::core {

// The bor system contract whose code the bor networks' block allocations replace.
inline constexpr common::Address BorSystemAddress{
    params::detail::hexBytes<20>("0x0000000000000000000000000000000000001010")};

// The gnosis token contract whose code the network rewrote at GnosisTokenRewriteBlock.
inline constexpr common::Address GnosisTokenAddress{
    params::detail::hexBytes<20>("0xf8d1677c8a0c961938bf2f9adc3f3cfda759a9d9")};
inline constexpr std::uint64_t GnosisTokenRewriteBlock = 21735000;

// The hash of empty code (the Keccak-256 of empty input), made by types::init.
using types::EmptyInputKeccak;

// Adds a record {block, 0, Keccak-256 of the code} to codes for every account of alloc that has
// code. A hashing failure ends the process.
void allocToCodeRecords(const types::GenesisAlloc& alloc, systemcontracts::ContractCodes& codes,
                        std::uint64_t block);

// Fills the records of "bor-mainnet", "mumbai", "amoy", "bor-devnet" and "gnosis"; core's
// start-up installs it as the filler of ChainSystemContractCodes, so it runs on the first read.
void fillSystemContractCodes(systemcontracts::ChainCodes& chains);

}  // namespace ostrim::core
