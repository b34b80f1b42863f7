// The built precompiled contracts on arbitrary input, paid with a block's worth of gas: the first
// byte picks the contract, the rest is its input. Nothing may crash, hang or allocate without
// bound, and a run never leaves more gas than it was given.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/vm/contracts.h"
#include "secp256k1/context.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrim::vm;
  static const bool ready = [] {
    ostrim::secp256k1::init();
    return true;
  }();
  (void)ready;
  static const ecrecover c1;
  static const sha256hash c2;
  static const ripemd160hash c3;
  static const dataCopy c4;
  static const bigModExp c5a(false);
  static const bigModExp c5b(true);
  static const blake2F c9;
  static const PrecompiledContract* const contracts[] = {&c1, &c2, &c3, &c4, &c5a, &c5b, &c9};
  if (size == 0) return 0;
  const PrecompiledContract& c = *contracts[data[0] % std::size(contracts)];
  const std::span<const std::uint8_t> input(data + 1, size - 1);

  constexpr std::uint64_t kGas = 30'000'000;
  const PrecompileResult r = RunPrecompiledContract(c, input, kGas);
  if (r.gasLeft > kGas) std::abort();
  return 0;
}
