// Every built precompile of the Prague, Napoli and Byzantium sets on arbitrary input, paid with a block's
// worth of gas: the first byte picks the contract, the rest is its input. Nothing may crash, hang
// or allocate without bound, and a run's remaining gas is never more than it was given.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/vm/precompiles.h"
#include "secp256k1/context.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrim::vm;
  static const bool ready = [] {
    ostrim::secp256k1::init();
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  std::vector<const PrecompiledContract*> contracts;
  for (const auto& [addr, c] : precompilesPrague()) contracts.push_back(c);
  for (const auto& [addr, c] : precompilesByzantium()) contracts.push_back(c);
  for (const auto& [addr, c] : precompilesNapoli()) contracts.push_back(c);
  const PrecompiledContract& c = *contracts[data[0] % contracts.size()];
  const std::span<const std::uint8_t> input(data + 1, size - 1);

  constexpr std::uint64_t kGas = 30'000'000;
  const PrecompileResult r = RunPrecompiledContract(c, input, kGas);
  if (r.gasLeft > kGas) std::abort();
  return 0;
}
