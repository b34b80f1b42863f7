/*
 * Turns a fork name into chain rules and lists the precompile addresses that go with such rules.
 * ForkByName finds the name's position in an ordered table and sets the flags up to it;
 * PrecompileAddresses reads those cumulative flags unless an installed hook answers instead.
 */
#include "forks.h"

#include <array>
#include <string>

#include "core/vm/evm.h"

namespace ostrim::vm::testing {

std::optional<Fork> ForkByName(std::string_view name) {
  // Each fork switches on its own flag and every earlier one.
  static constexpr std::array<std::string_view, 14> kOrder = {
      "Frontier", "Homestead", "EIP150",   "EIP158",  "Byzantium", "Constantinople",
      "ConstantinopleFix", "Istanbul", "Berlin", "London", "Merge", "Shanghai", "Cancun",
      "Prague"};
  std::string_view canonical = name;
  if (name == "Paris") canonical = "Merge";
  if (name == "TangerineWhistle") canonical = "EIP150";
  if (name == "SpuriousDragon") canonical = "EIP158";
  if (name == "Petersburg") canonical = "ConstantinopleFix";
  // The table's size means not found, since no entry has that position.
  std::size_t level = kOrder.size();
  for (std::size_t i = 0; i < kOrder.size(); ++i) {
    if (kOrder[i] == canonical) level = i;
  }
  if (level == kOrder.size()) return std::nullopt;
  Fork f;
  chain::Rules& r = f.rules;
  r.ChainID = math::BigInt(1);
  // Runs parallel to kOrder, so a new fork needs an entry at the same position in both. Frontier
  // and Merge have no flag of their own and hold null.
  bool* const flags[] = {nullptr,           &r.IsHomestead,  &r.IsTangerineWhistle,
                         &r.IsSpuriousDragon, &r.IsByzantium, &r.IsConstantinople,
                         &r.IsPetersburg,   &r.IsIstanbul,   &r.IsBerlin,
                         &r.IsLondon,       nullptr,         &r.IsShanghai,
                         &r.IsCancun,       &r.IsPrague};
  for (std::size_t i = 0; i <= level; ++i) {
    if (flags[i] != nullptr) *flags[i] = true;
  }
  // 10 is the position of Merge in kOrder and must move with it.
  f.merged = level >= 10;
  return f;
}

std::vector<common::Address> PrecompileAddresses(const chain::Rules& rules) {
  if (const auto& hooks = GetPrecompileHooks(); hooks.addresses != nullptr) {
    const std::span<const common::Address> set = hooks.addresses(rules);
    return {set.begin(), set.end()};
  }
  // Until the precompiles are installed: the addresses of the Ethereum sets.
  const unsigned last = rules.IsPrague      ? 0x13
                        : rules.IsCancun    ? 0x0a
                        : rules.IsIstanbul  ? 0x09
                        : rules.IsByzantium ? 0x08
                                            : 0x04;
  std::vector<common::Address> out;
  // The newest flag set decides: Cancun gives last = 0x0a, hence addresses 1 to 10.
  for (unsigned i = 1; i <= last; ++i) {
    common::Address a;
    a.data()[19] = static_cast<std::uint8_t>(i);
    out.push_back(a);
  }
  return out;
}

}  // namespace ostrim::vm::testing
