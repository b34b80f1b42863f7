#pragma once
// The dynamic gas of the instructions: memory expansion, the call-gas rule, and the per-fork
// pricing of storage, hashing, copies, EXP, creation, calls and self-destruct, with the
// access-list (EIP-2929) variants.

#include <cstdint>

#include "core/vm/jump_table.h"

namespace ostrim::vm {

// What a memory of words 32-byte words costs in all: linear, plus a quadratic part that makes
// large memories dear. Exact for up to 2^32 words.
constexpr std::uint64_t memoryWordsGas(std::uint64_t words) {
  return words * 3 + words * words / 512;
}

// The gas for growing mem to newSize bytes (whole words), charging only the increase over what
// this memory already paid.
GasResult memoryGasCost(Memory& mem, std::uint64_t newSize);

// The gas a call hands its callee: with EIP-150 at most all but one 64th of what is left after
// the base cost.
struct CallGas {
  std::uint64_t gas = 0;
  Status err = nullptr;
};
CallGas callGas(bool isEip150, std::uint64_t availableGas, std::uint64_t base,
                const Int& requested);

#define OSTRIM_VM_GAS(name) \
  GasResult name(EVM& evm, Contract& contract, Stack& stack, Memory& mem, std::uint64_t memorySize)

OSTRIM_VM_GAS(pureMemoryGascost);
OSTRIM_VM_GAS(gasKeccak256);
OSTRIM_VM_GAS(gasCreate2);
OSTRIM_VM_GAS(gasCreateEip3860);
OSTRIM_VM_GAS(gasCreate2Eip3860);
OSTRIM_VM_GAS(gasExpFrontier);
OSTRIM_VM_GAS(gasExpEIP160);
OSTRIM_VM_GAS(gasSStore);
OSTRIM_VM_GAS(gasSStoreEIP2200);
OSTRIM_VM_GAS(gasCall);
OSTRIM_VM_GAS(gasCallCode);
OSTRIM_VM_GAS(gasDelegateCall);
OSTRIM_VM_GAS(gasStaticCall);
OSTRIM_VM_GAS(gasSelfdestruct);

// EIP-2929.
OSTRIM_VM_GAS(gasSLoadEIP2929);
OSTRIM_VM_GAS(gasEip2929AccountCheck);
OSTRIM_VM_GAS(gasExtCodeCopyEIP2929);

#undef OSTRIM_VM_GAS

// Memory expansion plus 3 per word of the length at stack position Pos.
template <int Pos>
GasResult memoryCopierGas(EVM& evm, Contract& contract, Stack& stack, Memory& mem,
                          std::uint64_t memorySize);
extern template GasResult memoryCopierGas<2>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);
extern template GasResult memoryCopierGas<3>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);

// LOGn: 375 + 375 n + 8 per data byte, plus memory expansion.
template <int N>
GasResult makeGasLog(EVM& evm, Contract& contract, Stack& stack, Memory& mem,
                     std::uint64_t memorySize);
extern template GasResult makeGasLog<0>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);
extern template GasResult makeGasLog<1>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);
extern template GasResult makeGasLog<2>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);
extern template GasResult makeGasLog<3>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);
extern template GasResult makeGasLog<4>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);

// The EIP-2929 call variants over the call gas functions above.
template <gasFunc F>
GasResult makeCallVariantGasCallEIP2929(EVM& evm, Contract& contract, Stack& stack, Memory& mem,
                                        std::uint64_t memorySize);
extern template GasResult makeCallVariantGasCallEIP2929<gasCall>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);
extern template GasResult makeCallVariantGasCallEIP2929<gasCallCode>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);
extern template GasResult makeCallVariantGasCallEIP2929<gasDelegateCall>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);
extern template GasResult makeCallVariantGasCallEIP2929<gasStaticCall>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);

// The EIP-2929 SELFDESTRUCT, with or without the refund of a first self-destruct.
template <bool Refund>
GasResult makeSelfdestructGasFn(EVM& evm, Contract& contract, Stack& stack, Memory& mem,
                                std::uint64_t memorySize);
extern template GasResult makeSelfdestructGasFn<true>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);
extern template GasResult makeSelfdestructGasFn<false>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);

// The EIP-2929 SSTORE with the given clearing refund.
template <std::uint64_t ClearingRefund>
GasResult makeGasSStoreFunc(EVM& evm, Contract& contract, Stack& stack, Memory& mem,
                            std::uint64_t memorySize);
extern template GasResult makeGasSStoreFunc<15000>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);
extern template GasResult makeGasSStoreFunc<4800>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);

// "not enough gas for reentrancy sentry", made afresh on every call: the error carries only its
// text, and no two failures share an identity.
Error errSStoreSentry();

}  // namespace ostrim::vm
