/*
 * Resolves a reserved address to its built-in contract under the rules of one fork. Constant slot
 * tables pair address numbers with kinds, build() turns groups of tables into a PrecompileSet, and
 * sets() keeps the seven results, with an address list beside each. The accessors read through
 * sets(), so the first call builds everything and later calls see the same objects. A lookup by
 * rules first settles on a single fork, then searches that fork's set alone. initPrecompiles()
 * forces the build before it installs the hooks.
 */
#include "core/vm/precompiles.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/vm/contracts_bn256.h"
#include "core/vm/contracts_bls12381.h"
#include "core/vm/contracts_kzg.h"
#include "core/vm/contracts_p256.h"

namespace ostrim::vm {
namespace {

// Every contract of every set. The ones whose package has not been built yet resolve to nothing
// and their addresses stay out of the sets until they land.
enum class Kind {
  ecrecover,
  sha256hash,
  ripemd160hash,
  dataCopy,
  bigModExpEip198,
  bigModExpEip2565,
  bn256AddByzantium,
  bn256ScalarMulByzantium,
  bn256PairingByzantium,
  bn256AddIstanbul,
  bn256ScalarMulIstanbul,
  bn256PairingIstanbul,
  blake2F,
  pointEvaluation,
  bls12381G1Add,
  bls12381G1Mul,
  bls12381G1MultiExp,
  bls12381G2Add,
  bls12381G2Mul,
  bls12381G2MultiExp,
  bls12381Pairing,
  bls12381MapFpToG1,
  bls12381MapFp2ToG2,
  p256Verify,
};

// The function-local statics are constructed on the first call and live until the program exits,
// so sets can store the returned pointers without owning them. Forks that name the same kind share
// one instance; bigModExp has two, told apart by the constructor flag.
const PrecompiledContract* contractOf(Kind kind) {
  static const vm::ecrecover ecrecoverContract;
  static const vm::sha256hash sha256Contract;
  static const vm::ripemd160hash ripemd160Contract;
  static const vm::dataCopy dataCopyContract;
  static const vm::bigModExp modExpEip198(false);
  static const vm::bigModExp modExpEip2565(true);
  static const vm::blake2F blake2FContract;
  static const vm::bn256AddByzantium bn256AddByzantiumContract;
  static const vm::bn256ScalarMulByzantium bn256ScalarMulByzantiumContract;
  static const vm::bn256PairingByzantium bn256PairingByzantiumContract;
  static const vm::bn256AddIstanbul bn256AddIstanbulContract;
  static const vm::bn256ScalarMulIstanbul bn256ScalarMulIstanbulContract;
  static const vm::bn256PairingIstanbul bn256PairingIstanbulContract;
  static const vm::pointEvaluation pointEvaluationContract;
  static const vm::bls12381G1Add g1Add;
  static const vm::bls12381G1Mul g1Mul;
  static const vm::bls12381G1MultiExp g1MultiExp;
  static const vm::bls12381G2Add g2Add;
  static const vm::bls12381G2Mul g2Mul;
  static const vm::bls12381G2MultiExp g2MultiExp;
  static const vm::bls12381Pairing blsPairing;
  static const vm::bls12381MapFpToG1 mapFpToG1;
  static const vm::bls12381MapFp2ToG2 mapFp2ToG2;
  static const vm::p256Verify p256VerifyContract;
  switch (kind) {
    case Kind::ecrecover: return &ecrecoverContract;
    case Kind::sha256hash: return &sha256Contract;
    case Kind::ripemd160hash: return &ripemd160Contract;
    case Kind::dataCopy: return &dataCopyContract;
    case Kind::bigModExpEip198: return &modExpEip198;
    case Kind::bigModExpEip2565: return &modExpEip2565;
    case Kind::blake2F: return &blake2FContract;
    case Kind::bn256AddByzantium: return &bn256AddByzantiumContract;
    case Kind::bn256ScalarMulByzantium: return &bn256ScalarMulByzantiumContract;
    case Kind::bn256PairingByzantium: return &bn256PairingByzantiumContract;
    case Kind::bn256AddIstanbul: return &bn256AddIstanbulContract;
    case Kind::bn256ScalarMulIstanbul: return &bn256ScalarMulIstanbulContract;
    case Kind::bn256PairingIstanbul: return &bn256PairingIstanbulContract;
    case Kind::pointEvaluation: return &pointEvaluationContract;
    case Kind::bls12381G1Add: return &g1Add;
    case Kind::bls12381G1Mul: return &g1Mul;
    case Kind::bls12381G1MultiExp: return &g1MultiExp;
    case Kind::bls12381G2Add: return &g2Add;
    case Kind::bls12381G2Mul: return &g2Mul;
    case Kind::bls12381G2MultiExp: return &g2MultiExp;
    case Kind::bls12381Pairing: return &blsPairing;
    case Kind::bls12381MapFpToG1: return &mapFpToG1;
    case Kind::bls12381MapFp2ToG2: return &mapFp2ToG2;
    case Kind::p256Verify: return &p256VerifyContract;
    default: return nullptr;
  }
}

// The address is 16 bits wide because 0x100 does not fit in one byte.
struct Slot {
  std::uint16_t address;
  Kind kind;
};

constexpr Slot kHomestead[] = {
    {0x01, Kind::ecrecover}, {0x02, Kind::sha256hash}, {0x03, Kind::ripemd160hash},
    {0x04, Kind::dataCopy},
};
// The Istanbul and Berlin tables replace this one instead of extending it: Find stops at the first
// match, so an address listed twice would keep its older contract.
constexpr Slot kByzantium[] = {
    {0x05, Kind::bigModExpEip198}, {0x06, Kind::bn256AddByzantium},
    {0x07, Kind::bn256ScalarMulByzantium}, {0x08, Kind::bn256PairingByzantium},
};
// Restates 0x05 unchanged because the Istanbul set is built without kByzantium.
constexpr Slot kIstanbul[] = {
    {0x05, Kind::bigModExpEip198}, {0x06, Kind::bn256AddIstanbul},
    {0x07, Kind::bn256ScalarMulIstanbul}, {0x08, Kind::bn256PairingIstanbul},
    {0x09, Kind::blake2F},
};
// Differs from kIstanbul only at 0x05, which moves to the other bigModExp instance.
constexpr Slot kBerlin[] = {
    {0x05, Kind::bigModExpEip2565}, {0x06, Kind::bn256AddIstanbul},
    {0x07, Kind::bn256ScalarMulIstanbul}, {0x08, Kind::bn256PairingIstanbul},
    {0x09, Kind::blake2F},
};
constexpr Slot kCancun[] = {{0x0a, Kind::pointEvaluation}};
// Goes on top of Berlin, not Cancun, so the Napoli set has 0x100 but no 0x0a.
constexpr Slot kNapoli[] = {{0x100, Kind::p256Verify}};
// Repeats 0x0a because the Prague set is built without kCancun. With kHomestead and kBerlin it
// comes to 4 + 5 + 10 = 19 slots.
constexpr Slot kPrague[] = {
    {0x0a, Kind::pointEvaluation},   {0x0b, Kind::bls12381G1Add},
    {0x0c, Kind::bls12381G1Mul},     {0x0d, Kind::bls12381G1MultiExp},
    {0x0e, Kind::bls12381G2Add},     {0x0f, Kind::bls12381G2Mul},
    {0x10, Kind::bls12381G2MultiExp}, {0x11, Kind::bls12381Pairing},
    {0x12, Kind::bls12381MapFpToG1}, {0x13, Kind::bls12381MapFp2ToG2},
};

// The number goes big-endian into the last two bytes: 0x100 ends in 01 00, 0x0a in 00 0a.
common::Address precompileAddress(std::uint16_t n) {
  common::Address a;
  a[18] = static_cast<std::uint8_t>(n >> 8);
  a[19] = static_cast<std::uint8_t>(n);
  return a;
}

// Joins the parts in the order given and does not look for repeats, so the tables passed together
// must not share an address.
PrecompileSet build(std::initializer_list<std::span<const Slot>> parts) {
  std::vector<PrecompileSet::Entry> entries;
  for (std::span<const Slot> part : parts) {
    for (const Slot& slot : part) {
      // Skipping null keeps Find unambiguous: a nullptr from it means that no contract is at the
      // address.
      if (const PrecompiledContract* c = contractOf(slot.kind)) {
        entries.emplace_back(precompileAddress(slot.address), c);
      }
    }
  }
  return PrecompileSet(std::move(entries));
}

// The values index both arrays in Sets, so their order must match the build() rows in sets().
// kForks is the count, 7, and must stay last.
enum Fork { Homestead, Byzantium, Istanbul, Berlin, Cancun, Napoli, Prague, kForks };

struct Sets {
  std::array<PrecompileSet, kForks> sets;
  std::array<std::vector<common::Address>, kForks> addresses;
};

// Initialisation of the static runs the lambda once even if several threads arrive together; the
// others wait for it. Callers hold references and spans into this object, so it must stay
// unchanged once built.
const Sets& sets() {
  static const Sets all = [] {
    // The rows follow the order of Fork. Leaving one out does not compile, since PrecompileSet has
    // no default constructor, but swapping two would compile and give both forks the wrong
    // contracts.
    Sets s{{
        build({kHomestead}),
        build({kHomestead, kByzantium}),
        build({kHomestead, kIstanbul}),
        build({kHomestead, kBerlin}),
        build({kHomestead, kBerlin, kCancun}),
        build({kHomestead, kBerlin, kNapoli}),
        build({kHomestead, kBerlin, kPrague}),
    }, {}};
    // The lists are taken from the finished sets, not from the slot tables, so a slot that build()
    // skipped is missing from both.
    for (int f = 0; f < kForks; ++f) {
      for (const auto& [addr, contract] : s.sets[f]) s.addresses[f].push_back(addr);
    }
    return s;
  }();
  return all;
}

// Tests the newest fork first because several flags may be set at once: with IsIstanbul and
// IsBerlin both true the result is Berlin.
Fork forkOf(const chain::Rules& rules) {
  if (rules.IsPrague) return Prague;
  if (rules.IsNapoli) return Napoli;
  if (rules.IsCancun) return Cancun;
  if (rules.IsBerlin) return Berlin;
  if (rules.IsIstanbul) return Istanbul;
  if (rules.IsByzantium) return Byzantium;
  return Homestead;
}

}  // namespace

PrecompileSet::PrecompileSet(std::vector<Entry> entries) : entries_(std::move(entries)) {}

const PrecompiledContract* PrecompileSet::Find(const common::Address& addr) const {
  // Every reserved address is a small number: most callees miss on the first bytes.
  constexpr std::size_t kLeadingZeros = common::Address::size() - 2;
  // The last two bytes are left out of this test because 0x100 uses both. An address that passes
  // is compared with the entries one by one, which is cheap for so few.
  if (std::any_of(addr.begin(), addr.begin() + kLeadingZeros, [](std::uint8_t b) { return b; })) {
    return nullptr;
  }
  for (const auto& [key, contract] : entries_) {
    if (key == addr) return contract;
  }
  return nullptr;
}

const PrecompileSet& precompilesHomestead() { return sets().sets[Homestead]; }
const PrecompileSet& precompilesByzantium() { return sets().sets[Byzantium]; }
const PrecompileSet& precompilesIstanbul() { return sets().sets[Istanbul]; }
const PrecompileSet& precompilesBerlin() { return sets().sets[Berlin]; }
const PrecompileSet& precompilesCancun() { return sets().sets[Cancun]; }
const PrecompileSet& precompilesNapoli() { return sets().sets[Napoli]; }
const PrecompileSet& precompilesPrague() { return sets().sets[Prague]; }

std::span<const common::Address> precompileAddressesHomestead() { return sets().addresses[Homestead]; }
std::span<const common::Address> precompileAddressesByzantium() { return sets().addresses[Byzantium]; }
std::span<const common::Address> precompileAddressesIstanbul() { return sets().addresses[Istanbul]; }
std::span<const common::Address> precompileAddressesBerlin() { return sets().addresses[Berlin]; }
std::span<const common::Address> precompileAddressesCancun() { return sets().addresses[Cancun]; }
std::span<const common::Address> precompileAddressesNapoli() { return sets().addresses[Napoli]; }
std::span<const common::Address> precompileAddressesPrague() { return sets().addresses[Prague]; }

const PrecompileSet& ActivePrecompileSet(const chain::Rules& rules) {
  return sets().sets[forkOf(rules)];
}

std::span<const common::Address> ActivePrecompileAddresses(const chain::Rules& rules) {
  return sets().addresses[forkOf(rules)];
}

// Building first means that no message call going through the hooks has to pay for it. A repeated
// call finds the sets ready and installs the same three functions again.
void initPrecompiles() {
  (void)sets();
  SetPrecompileHooks({
      .find = [](const chain::Rules& rules, const common::Address& addr) {
        return ActivePrecompileSet(rules).Find(addr);
      },
      .run = RunPrecompiledContract,
      .addresses = ActivePrecompileAddresses,
  });
}

}  // namespace ostrim::vm
