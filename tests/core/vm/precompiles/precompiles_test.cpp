/*
 * Checks which precompiles each fork has, at which addresses and, for modular exponentiation, at
 * what price. A table of forks pairs each set and its address list with the expected addresses,
 * written as small integers. Further tests check that the chain rules select the right set and
 * that the EVM reaches the sets through installed hooks. Sets are compared by address, since each
 * accessor returns a reference to one shared object.
 */
#include "core/vm/precompiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/vm/evm.h"

namespace ostrim::vm {
namespace {

// Writes the low 16 bits of n into the last two bytes. Two are needed because 0x100 does not fit
// in one: it becomes 01 00.
common::Address at(unsigned n) {
  common::Address a;
  a[18] = static_cast<std::uint8_t>(n >> 8);
  a[19] = static_cast<std::uint8_t>(n);
  return a;
}

// Both ends are included, so range(0x0a, 0x13) has ten members.
std::set<unsigned> range(unsigned from, unsigned to) {
  std::set<unsigned> s;
  for (unsigned n = from; n <= to; ++n) s.insert(n);
  return s;
}

std::set<unsigned> join(std::initializer_list<std::set<unsigned>> parts) {
  std::set<unsigned> s;
  for (const auto& p : parts) s.insert(p.begin(), p.end());
  return s;
}

// Contracts whose packages are built separately (BN254 at 0x06–0x08, KZG at 0x0a, BLS12-381 at
// 0x0b–0x13, P-256 at 0x100). Take each out of this list as it lands: then every set must hold
// exactly the table below.
const std::set<unsigned> kNotYetBuilt;

// Holds the accessors, not their results, so a set is looked up only when a test calls it.
struct Fork {
  const char* name;
  const PrecompileSet& (*set)();
  std::span<const common::Address> (*addresses)();
  std::set<unsigned> want;
};

std::vector<Fork> forks() {
  const auto base = range(0x01, 0x04);
  // Istanbul and Berlin have the same nine addresses; what changes between them is the price at
  // 0x05, tested further down.
  const auto berlin = join({base, range(0x05, 0x09)});
  return {
      {"Homestead", precompilesHomestead, precompileAddressesHomestead, base},
      {"Byzantium", precompilesByzantium, precompileAddressesByzantium, join({base, range(0x05, 0x08)})},
      {"Istanbul", precompilesIstanbul, precompileAddressesIstanbul, berlin},
      {"Berlin", precompilesBerlin, precompileAddressesBerlin, berlin},
      {"Cancun", precompilesCancun, precompileAddressesCancun, join({berlin, {0x0a}})},
      {"Napoli", precompilesNapoli, precompileAddressesNapoli, join({berlin, {0x100}})},
      {"Prague", precompilesPrague, precompileAddressesPrague, join({berlin, range(0x0a, 0x13)})},
  };
}

TEST(PrecompileSets, HoldTheTableAndTheListsHoldTheirKeys) {
  // In the order of forks(). Written out by hand so that a slip in the table's ranges shows up
  // here: Prague, for example, is 9 + 10 = 19.
  const std::size_t fullSizes[] = {4, 8, 9, 9, 10, 10, 19};
  std::size_t i = 0;
  for (const Fork& f : forks()) {
    EXPECT_EQ(f.want.size(), fullSizes[i++]) << f.name;
    std::set<unsigned> present;
    for (const auto& [addr, contract] : f.set()) {
      ASSERT_NE(contract, nullptr);
      // The reverse of at(). It ignores the upper 18 bytes, which is why a separate lookup below
      // tries an address with a high byte set.
      present.insert(addr[18] << 8 | addr[19]);
      EXPECT_EQ(f.set().Find(addr), contract);
    }
    std::set<unsigned> want;
    for (unsigned n : f.want) {
      if (!kNotYetBuilt.contains(n)) want.insert(n);
    }
    EXPECT_EQ(present, want) << f.name;

    std::set<unsigned> listed;
    for (const common::Address& a : f.addresses()) listed.insert(a[18] << 8 | a[19]);
    EXPECT_EQ(listed, present) << f.name;
    // The set built above would hide an address listed twice; comparing the sizes reveals it.
    EXPECT_EQ(f.addresses().size(), f.set().size()) << f.name;

    // Neighbours of the used ranges: below 0x01, just past 0x13, and either side of 0x100.
    for (unsigned n : {0x00u, 0x14u, 0xffu, 0x101u}) EXPECT_EQ(f.set().Find(at(n)), nullptr);
    common::Address high = at(1);
    high[0] = 1;
    EXPECT_EQ(f.set().Find(high), nullptr);
  }
}

TEST(PrecompileSets, ModExpPricingPerSet) {
  // baseLen = modLen = 64, expLen = 32, exponent 3: 204 by EIP-198, 200 by EIP-2565.
  std::vector<std::uint8_t> in(96 + 160);
  // Each length is a 32-byte big-endian word, so small values go in its last byte. The exponent
  // starts after the 96-byte header and the 64-byte base.
  in[31] = 64;
  in[63] = 32;
  in[95] = 64;
  in[96 + 64 + 31] = 3;
  const std::pair<const PrecompileSet& (*)(), std::uint64_t> cases[] = {
      {precompilesByzantium, 204}, {precompilesIstanbul, 204}, {precompilesBerlin, 200},
      {precompilesCancun, 200},    {precompilesNapoli, 200},   {precompilesPrague, 200},
  };
  // EIP-198 gives 64 * 64 / 20 = 204. EIP-2565 gives 8 * 8 / 3 = 21, which is raised to the
  // minimum of 200.
  for (auto [set, gas] : cases) EXPECT_EQ(set().Find(at(5))->RequiredGas(in), gas);
  EXPECT_EQ(precompilesHomestead().Find(at(5)), nullptr);
}

// The flags pile up and are not cleared again, so each step shows that the newest fork wins over
// all the older ones still set.
TEST(PrecompileSets, SelectionByRules) {
  chain::Rules rules;
  EXPECT_EQ(&ActivePrecompileSet(rules), &precompilesHomestead());
  rules.IsByzantium = true;
  EXPECT_EQ(&ActivePrecompileSet(rules), &precompilesByzantium());
  rules.IsIstanbul = true;
  EXPECT_EQ(&ActivePrecompileSet(rules), &precompilesIstanbul());
  rules.IsBerlin = true;
  EXPECT_EQ(&ActivePrecompileSet(rules), &precompilesBerlin());
  rules.IsCancun = true;
  EXPECT_EQ(&ActivePrecompileSet(rules), &precompilesCancun());
  rules.IsNapoli = true;
  EXPECT_EQ(&ActivePrecompileSet(rules), &precompilesNapoli());
  rules.IsPrague = true;
  EXPECT_EQ(&ActivePrecompileSet(rules), &precompilesPrague());
  EXPECT_EQ(ActivePrecompileAddresses(rules).data(), precompileAddressesPrague().data());
}

// Neither set contains the other: Napoli adds 0x100 but lacks 0x0a, while Prague has 0x0a to 0x13
// but not 0x100. Once the Prague flag is set as well, the Napoli address is gone.
TEST(PrecompileSets, NapoliAndPragueDifferAt0x0aAnd0x100) {
  chain::Rules rules;
  rules.IsByzantium = rules.IsIstanbul = rules.IsBerlin = rules.IsCancun = rules.IsNapoli = true;
  // 0x0a and 0x100 come with their packages; until then neither is anywhere.
  EXPECT_EQ(ActivePrecompileSet(rules).Find(at(0x0a)), nullptr);
  rules.IsPrague = true;
  EXPECT_EQ(ActivePrecompileSet(rules).Find(at(0x100)), nullptr);
  EXPECT_NE(ActivePrecompileSet(rules).Find(at(0x09)), nullptr);
}

TEST(PrecompileSets, InitInstallsTheEvmLookups) {
  // Has to come before the hooks are read, since it is what installs them.
  initPrecompiles();
  const PrecompileHooks& hooks = GetPrecompileHooks();
  ASSERT_NE(hooks.find, nullptr);
  chain::Rules rules;
  rules.IsByzantium = true;
  EXPECT_EQ(hooks.find(rules, at(5)), precompilesByzantium().Find(at(5)));
  // 0x09 first appears in the Istanbul set, so under Byzantium rules the lookup finds nothing.
  EXPECT_EQ(hooks.find(rules, at(9)), nullptr);
  EXPECT_EQ(hooks.addresses(rules).size(), precompilesByzantium().size());
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  const auto r = hooks.run(*hooks.find(rules, at(4)), std::span<const std::uint8_t>(abc), 100);
  // The identity copy charges 15 + 3 for one word, and 100 - 18 = 82.
  EXPECT_EQ(r.gasLeft, 82u);
  EXPECT_EQ(r.output, std::vector<std::uint8_t>(abc, abc + 3));
}

}  // namespace
}  // namespace ostrim::vm
