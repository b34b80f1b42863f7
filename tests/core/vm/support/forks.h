#pragma once
// Test tooling: the fork names of the public test files and what they switch on.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "chain/rules.h"
#include "common/address.h"

namespace ostrim::vm::testing {

struct Fork {
  chain::Rules rules;
  // After the merge: DIFFICULTY reads the block's random value.
  bool merged = false;
};

// Frontier, Homestead, EIP150, EIP158, Byzantium, Constantinople, ConstantinopleFix, Istanbul,
// Berlin, London, Merge (Paris), Shanghai, Cancun, Prague; chain id 1.
std::optional<Fork> ForkByName(std::string_view name);

// The precompile addresses of the rules' set: what a transaction warms.
std::vector<common::Address> PrecompileAddresses(const chain::Rules& rules);

}  // namespace ostrim::vm::testing
