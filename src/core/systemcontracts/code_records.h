#pragma once
// Which code each system contract of a bor or gnosis network has had since which block: per
// chain name, per contract address, the code hashes in force from given blocks on. Filled once,
// on first read, by the filler core's start-up installs (hashing the contracts' code takes longer
// than all other start-up work, and no command of diag reads the records); read-only afterwards.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/address.h"
#include "common/hash.h"

namespace ostrim::core::systemcontracts {

// From BlockNumber on, the contract's code is the code whose Keccak-256 is CodeHash.
struct CodeRecord {
  std::uint64_t BlockNumber = 0;
  std::uint64_t TxNumber = 0;
  common::Hash CodeHash;
  friend bool operator==(const CodeRecord&, const CodeRecord&) = default;
};

// The records of one address come in no fixed order beyond the genesis record first: readers
// pick a record by block number.
using CodeRecords = std::vector<CodeRecord>;
using ContractCodes = std::unordered_map<common::Address, CodeRecords>;
using ChainCodes = std::unordered_map<std::string, ContractCodes>;

// The records of every chain that has any, keyed by chain name.
const ChainCodes& ChainSystemContractCodes();

// Installs what fills the map on its first read; core's start-up calls it, before any reader.
void SetFiller(std::function<void(ChainCodes&)> filler);

// Creates the empty map. Idempotent.
void init();

}  // namespace ostrim::core::systemcontracts
