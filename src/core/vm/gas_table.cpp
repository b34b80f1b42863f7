/*
 * Works out the part of an instruction's price that depends on its operands, on memory size or on
 * chain state, and returns an amount or an error. Pricing has side effects: it advances the
 * memory's record of gas paid, adds or takes back refunds, marks addresses and slots as accessed,
 * and stores the gas meant for a callee. A function should therefore run once per executed
 * instruction, before that instruction changes the state it was priced on. Calls work out the
 * callee's gas last, because its cap depends on the other charges.
 */
#include "core/vm/gas_table.h"

#include "common/math/safe.h"
#include "core/vm/contract.h"
#include "core/vm/evm.h"
#include "core/vm/instructions.h"

namespace ostrim::vm {

using math::SafeAdd;
using math::SafeMul;

namespace {

// Gas constants.
constexpr std::uint64_t kMaxPricedMemory = 0x1FFFFFFFE0;  // 2^37 - 32
constexpr std::uint64_t kKeccak256WordGas = 6;
constexpr std::uint64_t kInitCodeWordGas = 2;
constexpr std::uint64_t kMaxInitCodeSize = 49152;
constexpr std::uint64_t kCopyGas = 3;
constexpr std::uint64_t kExpGas = 10;
constexpr std::uint64_t kExpByteFrontier = 10;
constexpr std::uint64_t kExpByteEIP160 = 50;
constexpr std::uint64_t kCallValueTransferGas = 9000;
constexpr std::uint64_t kCallNewAccountGas = 25000;
constexpr std::uint64_t kSstoreSetGas = 20000;
constexpr std::uint64_t kSstoreResetGas = 5000;
constexpr std::uint64_t kSstoreClearRefund = 15000;
constexpr std::uint64_t kNetSstoreNoopGas = 200;
// Restoring a slot hands back the first write's price less one no-op: 20000 - 200 here, 5000 - 200
// below.
constexpr std::uint64_t kNetSstoreResetClearRefund = 19800;
constexpr std::uint64_t kNetSstoreResetRefund = 4800;
constexpr std::uint64_t kSstoreNoopGasEIP2200 = 800;
// The same differences with the 800 no-op: 20000 - 800 here, 5000 - 800 below.
constexpr std::uint64_t kSstoreClearsScheduleRefundEIP2200 = 19200;
constexpr std::uint64_t kSstoreResetRefundEIP2200 = 4200;
// Equal to kCallStipend, so a callee left with nothing but the stipend fails the sentry check.
constexpr std::uint64_t kSstoreSentryGasEIP2200 = 2300;
constexpr std::uint64_t kSelfdestructGasEIP150 = 5000;
constexpr std::uint64_t kCreateBySelfdestructGas = 25000;
constexpr std::uint64_t kSelfdestructRefundGas = 24000;
constexpr std::uint64_t kLogGas = 375;
constexpr std::uint64_t kLogTopicGas = 375;
constexpr std::uint64_t kLogDataGas = 8;
// EIP-2929.
constexpr std::uint64_t kWarmStorageReadCost = 100;
constexpr std::uint64_t kColdAccountAccessCost = 2600;
constexpr std::uint64_t kColdSloadCost = 2100;

Status overflow() { return &ErrGasUint64Overflow(); }

GasResult fail(Status err) { return {0, err}; }

// The interpreter keeps the fresh error until its frame has ended with it.
GasResult sentryFailure(EVM& evm) {
  // A Status is only a pointer, so the newly made error needs an owner that outlives this return.
  // The cast is unchecked and requires the EVM's interpreter to be an EVMInterpreter.
  return fail(static_cast<EVMInterpreter&>(evm.Interpreter()).fail(errSStoreSentry()));
}

}  // namespace

Error errSStoreSentry() { return NewError("not enough gas for reentrancy sentry"); }

GasResult memoryGasCost(Memory& mem, std::uint64_t newSize) {
  if (newSize == 0) return {};
  // The limit is 2^32 - 1 words, the largest count whose square fits in 64 bits; one word more
  // would wrap the quadratic term to 0.
  if (newSize > kMaxPricedMemory) return fail(overflow());
  const std::uint64_t words = ToWordSize(newSize);
  const std::uint64_t size = words * 32;
  if (size <= static_cast<std::uint64_t>(mem.Len())) return {};
  const std::uint64_t total = memoryWordsGas(words);
  // Growing from 32 to 96 bytes: 3 words cost 9 in all and 3 were already paid, so the fee is 6.
  // lastGasCost moves on at pricing, so asking again before the memory has grown gives 0.
  const std::uint64_t fee = total - mem.lastGasCost;
  mem.lastGasCost = total;
  return {fee, nullptr};
}

CallGas callGas(bool isEip150, std::uint64_t availableGas, std::uint64_t base,
                const Int& requested) {
  if (isEip150) {
    availableGas -= base;
    // With 6500 available and a base of 100, 6400 remain and the cap is 6400 - 100 = 6300: a
    // request for 5000 is granted as asked, one for 10000 gets 6300. A request wider than 64 bits
    // is capped too, whereas without EIP-150 it is an overflow error.
    const std::uint64_t gas = availableGas - availableGas / 64;
    if (!requested.IsUint64() || gas < requested.Uint64()) return {gas, nullptr};
  }
  if (!requested.IsUint64()) return {0, overflow()};
  return {requested.Uint64(), nullptr};
}

GasResult pureMemoryGascost(EVM&, Contract&, Stack&, Memory& mem, std::uint64_t memorySize) {
  return memoryGasCost(mem, memorySize);
}

namespace {

// Memory expansion plus perWord gas for each word of the length at stack position pos.
GasResult memoryPlusWords(Stack& stack, Memory& mem, std::uint64_t memorySize, int pos,
                          std::uint64_t perWord) {
  const GasResult m = memoryGasCost(mem, memorySize);
  if (m.err) return m;
  const Int& length = stack.Back(pos);
  // A length wider than 64 bits must be refused before Uint64 reads it. For KECCAK256 over 33
  // bytes, 2 words at 6 add 12 to the memory fee.
  if (!length.IsUint64()) return fail(overflow());
  const auto [wordGas, o1] = SafeMul(ToWordSize(length.Uint64()), perWord);
  if (o1) return fail(overflow());
  const auto [gas, o2] = SafeAdd(m.gas, wordGas);
  if (o2) return fail(overflow());
  return {gas, nullptr};
}

// Memory expansion plus perWord for each word of init code at position 2, at most 49152 bytes.
GasResult createEip3860(Stack& stack, Memory& mem, std::uint64_t memorySize,
                        std::uint64_t perWord) {
  const GasResult m = memoryGasCost(mem, memorySize);
  if (m.err) return m;
  const Int& size = stack.Back(2);
  // Capping first means at most 1536 words are priced, so neither the rounding nor the product can
  // overflow. Exactly 49152 bytes passes; one more gives the same error as a size beyond 64 bits.
  if (!size.IsUint64() || size.Uint64() > kMaxInitCodeSize) return fail(overflow());
  const std::uint64_t words = (size.Uint64() + 31) / 32;
  const auto [gas, o] = SafeAdd(m.gas, perWord * words);
  if (o) return fail(overflow());
  return {gas, nullptr};
}

GasResult expGas(const Stack& stack, std::uint64_t perByte) {
  // The exponent has 0 to 32 significant bytes, so the product stays small. An exponent of 0 costs
  // just 10; 256 takes two bytes and at 50 each comes to 110.
  const std::uint64_t bytes = stack.Back(1).ByteLen();
  const auto [gas, o] = SafeAdd(bytes * perByte, kExpGas);
  if (o) return fail(overflow());
  return {gas, nullptr};
}

// The net-metered SSTORE of EIP-1283 and EIP-2200, with its no-op and restore prices.
GasResult netSstore(evmtypes::IntraBlockState& state, const common::Address& self,
                    const common::Hash& key, const Int& current, const Int& value,
                    std::uint64_t noop, std::uint64_t restoreToZero,
                    std::uint64_t restoreToNonZero) {
  // Three values decide: original, as committed before the transaction; current, as earlier writes
  // left it; and value, about to be written. A change away from original pays the full price;
  // other writes cost noop and settle the difference through refunds.
  if (current == value) return {noop, nullptr};
  Int original;
  state.GetCommittedState(self, key, original);
  if (original == current) {
    if (original.IsZero()) return {kSstoreSetGas, nullptr};
    if (value.IsZero()) state.AddRefund(kSstoreClearRefund);
    return {kSstoreResetGas, nullptr};
  }
  if (!original.IsZero()) {
    if (current.IsZero()) {
      // An earlier write cleared this slot and earned the refund; it is taken back because the
      // slot is being filled again.
      state.SubRefund(kSstoreClearRefund);
    } else if (value.IsZero()) {
      state.AddRefund(kSstoreClearRefund);
    }
  }
  // With the EIP-1283 numbers, 5 to 0 costs 5000 and refunds 15000; 0 back to 5 costs 200, takes
  // back the 15000 and refunds 4800. The net cost is 400, two no-ops.
  if (original == value) {
    state.AddRefund(original.IsZero() ? restoreToZero : restoreToNonZero);
  }
  return {noop, nullptr};
}

}  // namespace

GasResult gasKeccak256(EVM&, Contract&, Stack& stack, Memory& mem, std::uint64_t memorySize) {
  return memoryPlusWords(stack, mem, memorySize, 1, kKeccak256WordGas);
}

// CREATE2 hashes the init code to derive the new address, hence the KECCAK256 word price on the
// size at position 2.
GasResult gasCreate2(EVM&, Contract&, Stack& stack, Memory& mem, std::uint64_t memorySize) {
  return memoryPlusWords(stack, mem, memorySize, 2, kKeccak256WordGas);
}

GasResult gasCreateEip3860(EVM&, Contract&, Stack& stack, Memory& mem, std::uint64_t memorySize) {
  return createEip3860(stack, mem, memorySize, kInitCodeWordGas);
}

GasResult gasCreate2Eip3860(EVM&, Contract&, Stack& stack, Memory& mem, std::uint64_t memorySize) {
  return createEip3860(stack, mem, memorySize, kInitCodeWordGas + kKeccak256WordGas);
}

// Pos is 3 for EXTCODECOPY, whose address operand lies above the destination, offset and length.
template <int Pos>
GasResult memoryCopierGas(EVM&, Contract&, Stack& stack, Memory& mem, std::uint64_t memorySize) {
  return memoryPlusWords(stack, mem, memorySize, Pos, kCopyGas);
}
// The template bodies are in this file, so a new argument needs its own instantiation here, or
// callers elsewhere fail to link.
template GasResult memoryCopierGas<2>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);
template GasResult memoryCopierGas<3>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);

GasResult gasExpFrontier(EVM&, Contract&, Stack& stack, Memory&, std::uint64_t) {
  return expGas(stack, kExpByteFrontier);
}

GasResult gasExpEIP160(EVM&, Contract&, Stack& stack, Memory&, std::uint64_t) {
  return expGas(stack, kExpByteEIP160);
}

GasResult gasSStore(EVM& evm, Contract& contract, Stack& stack, Memory&, std::uint64_t) {
  evmtypes::IntraBlockState& state = evm.IntraBlockState();
  const common::Hash key = wordToHash(stack.Back(0));
  const Int& value = stack.Back(1);
  Int current;
  state.GetState(contract.Address(), key, current);
  const chain::Rules& rules = evm.ChainRules();
  // Net metering applies only with Constantinople active and Petersburg not, since Petersburg
  // withdrew EIP-1283. Otherwise zero to non-zero costs 20000 and the rest 5000, even writing 0
  // over 0.
  if (rules.IsPetersburg || !rules.IsConstantinople) {
    if (current.IsZero() && !value.IsZero()) return {kSstoreSetGas, nullptr};
    if (!current.IsZero() && value.IsZero()) {
      state.AddRefund(kSstoreClearRefund);
      return {kSstoreResetGas, nullptr};
    }
    return {kSstoreResetGas, nullptr};
  }
  return netSstore(state, contract.Address(), key, current, value, kNetSstoreNoopGas,
                   kNetSstoreResetClearRefund, kNetSstoreResetRefund);
}

GasResult gasSStoreEIP2200(EVM& evm, Contract& contract, Stack& stack, Memory&, std::uint64_t) {
  // Checked before any state is read, so a refused write leaves refunds untouched. 2300 fails,
  // 2301 passes.
  if (contract.Gas <= kSstoreSentryGasEIP2200) return sentryFailure(evm);
  evmtypes::IntraBlockState& state = evm.IntraBlockState();
  const common::Hash key = wordToHash(stack.Back(0));
  Int current;
  state.GetState(contract.Address(), key, current);
  return netSstore(state, contract.Address(), key, current, stack.Back(1), kSstoreNoopGasEIP2200,
                   kSstoreClearsScheduleRefundEIP2200, kSstoreResetRefundEIP2200);
}

namespace {

// Steps common to the call family once the caller's own charges are known: the callee's gas
// goes to callGasTemp and is added to the charge.
GasResult withCalleeGas(EVM& evm, Contract& contract, const Stack& stack, std::uint64_t gas) {
  // With 7100 left and gas at 700, a large request gets 6400 - 100 = 6300 under EIP-150, and the
  // total charge is 7000.
  const CallGas cg = callGas(evm.ChainRules().IsTangerineWhistle, contract.Gas, gas, stack.Back(0));
  evm.SetCallGasTemp(cg.gas);
  if (cg.err) return fail(cg.err);
  const auto [total, o] = SafeAdd(gas, cg.gas);
  if (o) return fail(overflow());
  return {total, nullptr};
}

}  // namespace

GasResult gasCall(EVM& evm, Contract& contract, Stack& stack, Memory& mem,
                  std::uint64_t memorySize) {
  const bool transfers = !stack.Back(2).IsZero();
  const common::Address addr = wordToAddress(stack.Back(1));
  evmtypes::IntraBlockState& state = evm.IntraBlockState();
  std::uint64_t gas = 0;
  // From Spurious Dragon on, the new-account charge needs both a value and an empty target; before
  // that, a target that does not exist costs it even without value.
  if (evm.ChainRules().IsSpuriousDragon) {
    if (transfers && state.Empty(addr)) gas += kCallNewAccountGas;
  } else if (!state.Exist(addr)) {
    gas += kCallNewAccountGas;
  }
  if (transfers) gas += kCallValueTransferGas;
  const GasResult m = memoryGasCost(mem, memorySize);
  if (m.err) return m;
  const auto [sum, o] = SafeAdd(gas, m.gas);
  if (o) return fail(overflow());
  return withCalleeGas(evm, contract, stack, sum);
}

GasResult gasCallCode(EVM& evm, Contract& contract, Stack& stack, Memory& mem,
                      std::uint64_t memorySize) {
  const GasResult m = memoryGasCost(mem, memorySize);
  if (m.err) return m;
  std::uint64_t gas = m.gas;
  // CALLCODE runs the target's code in the caller's own account, so value is charged for but no
  // new account can arise.
  if (!stack.Back(2).IsZero()) {
    const auto [sum, o] = SafeAdd(gas, kCallValueTransferGas);
    if (o) return fail(overflow());
    gas = sum;
  }
  return withCalleeGas(evm, contract, stack, gas);
}

// DELEGATECALL and STATICCALL have no value operand, so only memory and the callee's gas count,
// and both share this function.
GasResult gasDelegateCall(EVM& evm, Contract& contract, Stack& stack, Memory& mem,
                          std::uint64_t memorySize) {
  const GasResult m = memoryGasCost(mem, memorySize);
  if (m.err) return m;
  return withCalleeGas(evm, contract, stack, m.gas);
}

GasResult gasStaticCall(EVM& evm, Contract& contract, Stack& stack, Memory& mem,
                        std::uint64_t memorySize) {
  return gasDelegateCall(evm, contract, stack, mem, memorySize);
}

GasResult gasSelfdestruct(EVM& evm, Contract& contract, Stack& stack, Memory&, std::uint64_t) {
  const chain::Rules& rules = evm.ChainRules();
  evmtypes::IntraBlockState& state = evm.IntraBlockState();
  std::uint64_t gas = 0;
  // Before Tangerine Whistle the price is 0 and the beneficiary is not looked up.
  if (rules.IsTangerineWhistle) {
    gas = kSelfdestructGasEIP150;
    const common::Address beneficiary = wordToAddress(stack.Back(0));
    if (rules.IsSpuriousDragon) {
      if (state.Empty(beneficiary) && !state.GetBalance(contract.Address()).IsZero()) {
        gas += kCreateBySelfdestructGas;
      }
    } else if (!state.Exist(beneficiary)) {
      gas += kCreateBySelfdestructGas;
    }
  }
  // Repeating the instruction in the same contract earns no second refund. This relies on pricing
  // running before the instruction marks the contract.
  if (!state.HasSelfdestructed(contract.Address())) state.AddRefund(kSelfdestructRefundGas);
  return {gas, nullptr};
}

template <int N>
GasResult makeGasLog(EVM&, Contract&, Stack& stack, Memory& mem, std::uint64_t memorySize) {
  const Int& length = stack.Back(1);
  if (!length.IsUint64()) return fail(overflow());
  const GasResult m = memoryGasCost(mem, memorySize);
  if (m.err) return m;
  // LOG2 with 10 data bytes costs 375 + 750 + 80 = 1205 plus memory.
  auto [gas, o1] = SafeAdd(m.gas, kLogGas);
  if (o1) return fail(overflow());
  auto [g2, o2] = SafeAdd(gas, N * kLogTopicGas);
  if (o2) return fail(overflow());
  const auto [dataGas, o3] = SafeMul(length.Uint64(), kLogDataGas);
  if (o3) return fail(overflow());
  const auto [g3, o4] = SafeAdd(g2, dataGas);
  if (o4) return fail(overflow());
  return {g3, nullptr};
}
template GasResult makeGasLog<0>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);
template GasResult makeGasLog<1>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);
template GasResult makeGasLog<2>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);
template GasResult makeGasLog<3>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);
template GasResult makeGasLog<4>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);

// EIP-2929.

GasResult gasSLoadEIP2929(EVM& evm, Contract& contract, Stack& stack, Memory&, std::uint64_t) {
  const common::Hash key = wordToHash(stack.Back(0));
  // Asking also marks: second is true only if the slot was not yet listed, so a first read costs
  // 2100 and a repeat 100.
  const bool cold = evm.IntraBlockState().AddSlotToAccessList(contract.Address(), key).second;
  return {cold ? kColdSloadCost : kWarmStorageReadCost, nullptr};
}

GasResult gasEip2929AccountCheck(EVM& evm, Contract&, Stack& stack, Memory&, std::uint64_t) {
  const bool cold = evm.IntraBlockState().AddAddressToAccessList(wordToAddress(stack.Back(0)));
  // A cold account adds 2500, not 2600, because the warm 100 belongs to the instruction's constant
  // gas.
  return {cold ? kColdAccountAccessCost - kWarmStorageReadCost : 0, nullptr};
}

GasResult gasExtCodeCopyEIP2929(EVM& evm, Contract& contract, Stack& stack, Memory& mem,
                                std::uint64_t memorySize) {
  // Priced before the address is marked, so an overflow here leaves the access list unchanged.
  const GasResult copy = memoryCopierGas<3>(evm, contract, stack, mem, memorySize);
  if (copy.err) return fail(copy.err);
  if (evm.IntraBlockState().AddAddressToAccessList(wordToAddress(stack.Back(0)))) {
    const auto [gas, o] = SafeAdd(copy.gas, kColdAccountAccessCost - kWarmStorageReadCost);
    if (o) return fail(overflow());
    return {gas, nullptr};
  }
  return copy;
}

template <gasFunc F>
GasResult makeCallVariantGasCallEIP2929(EVM& evm, Contract& contract, Stack& stack, Memory& mem,
                                        std::uint64_t memorySize) {
  const bool cold = evm.IntraBlockState().AddAddressToAccessList(wordToAddress(stack.Back(1)));
  constexpr std::uint64_t surcharge = kColdAccountAccessCost - kWarmStorageReadCost;
  // The surcharge leaves the frame first, so the callee's share is computed on what remains.
  if (cold && !contract.UseGas(surcharge)) return fail(&ErrOutOfGas());
  // With 10000 gas, a cold target and no other charges, 7500 remain and a large request gets 7500
  // - 117 = 7383. Computed on the full 10000 it would get 9844, and adding 2500 would exceed the
  // frame's gas.
  const GasResult r = F(evm, contract, stack, mem, memorySize);
  if (!cold || r.err) return r;
  // Given back because the returned charge includes it; otherwise the frame would pay the
  // surcharge twice.
  contract.Gas += surcharge;
  return {r.gas + surcharge, nullptr};
}
template GasResult makeCallVariantGasCallEIP2929<gasCall>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);
template GasResult makeCallVariantGasCallEIP2929<gasCallCode>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);
template GasResult makeCallVariantGasCallEIP2929<gasDelegateCall>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);
template GasResult makeCallVariantGasCallEIP2929<gasStaticCall>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);

template <bool Refund>
GasResult makeSelfdestructGasFn(EVM& evm, Contract& contract, Stack& stack, Memory&,
                                std::uint64_t) {
  evmtypes::IntraBlockState& state = evm.IntraBlockState();
  const common::Address beneficiary = wordToAddress(stack.Back(0));
  // The full 2600, since SELFDESTRUCT has no warm charge to offset. The 5000 that gasSelfdestruct
  // includes is not part of this sum.
  std::uint64_t gas = state.AddAddressToAccessList(beneficiary) ? kColdAccountAccessCost : 0;
  if (state.Empty(beneficiary) && !state.GetBalance(contract.Address()).IsZero()) {
    gas += kCreateBySelfdestructGas;
  }
  if (Refund && !state.HasSelfdestructed(contract.Address())) {
    state.AddRefund(kSelfdestructRefundGas);
  }
  return {gas, nullptr};
}
template GasResult makeSelfdestructGasFn<true>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);
template GasResult makeSelfdestructGasFn<false>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);

template <std::uint64_t ClearingRefund>
GasResult makeGasSStoreFunc(EVM& evm, Contract& contract, Stack& stack, Memory&, std::uint64_t) {
  if (contract.Gas <= kSstoreSentryGasEIP2200) return sentryFailure(evm);
  evmtypes::IntraBlockState& state = evm.IntraBlockState();
  const common::Address self = contract.Address();
  const common::Hash key = wordToHash(stack.Back(0));
  const Int& value = stack.Back(1);
  Int current;
  state.GetState(self, key, current);
  std::uint64_t cost = 0;
  if (state.AddSlotToAccessList(self, key).second) cost = kColdSloadCost;
  if (current == value) return {cost + kWarmStorageReadCost, nullptr};
  Int original;
  state.GetCommittedState(self, key, original);
  if (original == current) {
    if (original.IsZero()) return {cost + kSstoreSetGas, nullptr};
    if (value.IsZero()) state.AddRefund(ClearingRefund);
    // Leaving out 2100 keeps a cold reset at 2100 + 2900 = 5000, while a warm one costs 2900.
    return {cost + (kSstoreResetGas - kColdSloadCost), nullptr};
  }
  if (!original.IsZero()) {
    if (current.IsZero()) {
      state.SubRefund(ClearingRefund);
    } else if (value.IsZero()) {
      state.AddRefund(ClearingRefund);
    }
  }
  if (original == value) {
    // With a clearing refund of 4800, a cold 5 to 0 costs 5000 and refunds 4800; 0 back to 5 costs
    // 100, takes back the 4800 and refunds 2800. The net is 2300: one cold access and two warm
    // ones.
    state.AddRefund(original.IsZero() ? kSstoreSetGas - kWarmStorageReadCost
                                      : kSstoreResetGas - kColdSloadCost - kWarmStorageReadCost);
  }
  return {cost + kWarmStorageReadCost, nullptr};
}
// EIP-3529 lowered the clearing refund from 15000 to 4800.
template GasResult makeGasSStoreFunc<15000>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);
template GasResult makeGasSStoreFunc<4800>(EVM&, Contract&, Stack&, Memory&, std::uint64_t);

}  // namespace ostrim::vm
