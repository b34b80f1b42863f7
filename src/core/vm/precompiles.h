#pragma once
// The seven per-fork precompile sets, their address lists, and the choice of set for a block's
// rules. Built once at start and read-only afterwards, so any number of threads may look up in
// them without locks.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "chain/rules.h"
#include "common/address.h"
#include "core/vm/contracts.h"

namespace ostrim::vm {

// A map from reserved address to contract.
class PrecompileSet {
 public:
  using Entry = std::pair<common::Address, const PrecompiledContract*>;

  explicit PrecompileSet(std::vector<Entry> entries);

  // The contract at addr, or nullptr.
  const PrecompiledContract* Find(const common::Address& addr) const;
  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

const PrecompileSet& precompilesHomestead();
const PrecompileSet& precompilesByzantium();
const PrecompileSet& precompilesIstanbul();
const PrecompileSet& precompilesBerlin();
const PrecompileSet& precompilesCancun();
const PrecompileSet& precompilesNapoli();
const PrecompileSet& precompilesPrague();

// The keys of the set of the same fork, in no order anybody may rely on.
std::span<const common::Address> precompileAddressesHomestead();
std::span<const common::Address> precompileAddressesByzantium();
std::span<const common::Address> precompileAddressesIstanbul();
std::span<const common::Address> precompileAddressesBerlin();
std::span<const common::Address> precompileAddressesCancun();
std::span<const common::Address> precompileAddressesNapoli();
std::span<const common::Address> precompileAddressesPrague();

// The set of the first fork flag that is set, in the order Prague, Napoli, Cancun, Berlin,
// Istanbul, Byzantium; Homestead's when none is.
const PrecompileSet& ActivePrecompileSet(const chain::Rules& rules);
std::span<const common::Address> ActivePrecompileAddresses(const chain::Rules& rules);

// Builds the sets, then the address lists, and installs the lookups the EVM's message calls use;
// idempotent and thread-safe.
void initPrecompiles();

}  // namespace ostrim::vm
