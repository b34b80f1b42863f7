/*
 * Sets up what an interpreter test needs around a piece of bytecode. Asm turns text into bytes,
 * and Rig fills in block, transaction and fork rules, builds the EVM when it is first needed, and
 * runs the bytes either straight on the interpreter or through EVM::Call. With debugging on,
 * SnapshotTracer is hooked in and keeps the outermost frame's last stack and memory, which are
 * otherwise gone when the run ends. Settings on the rig are meant to be changed before its first
 * run.
 */
#pragma once
// A small rig for the interpreter tests: an EVM over the in-memory state with the rules of one
// fork, a tracer that keeps the last stack and memory it saw, and a tiny assembler.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/vm/contract.h"
#include "crypto/keccak.h"
#include "core/vm/evm.h"
#include "core/vm/interpreter.h"
#include "core/vm/jump_tables.h"
#include "memory_state.h"

namespace ostrim::vm::testing {

using u256::Int;

// Mnemonics and immediates: "PUSH1 0x01 PUSH2 0x0203 ADD"; "0x..." after a non-push is raw bytes.
inline std::vector<std::uint8_t> Asm(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::istringstream in(text);
  std::string tok;
  // Width in bytes of the immediate that the last mnemonic expects, or 0 if the next hex token is
  // raw bytes.
  int immediate = 0;
  while (in >> tok) {
    if (tok.rfind("0x", 0) == 0) {
      std::string hex = tok.substr(2);
      // An odd number of digits gets a leading zero, so 0x5 is read as 05.
      if (hex.size() % 2) hex = "0" + hex;
      std::vector<std::uint8_t> bytes;
      for (std::size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
      }
      // PUSH2 0x03 becomes 61 00 03. Bytes beyond the width are not cut off; they simply follow as
      // code.
      if (immediate > 0) {
        // An immediate is left-padded to its push's width.
        for (int i = static_cast<int>(bytes.size()); i < immediate; ++i) out.push_back(0);
      }
      out.insert(out.end(), bytes.begin(), bytes.end());
      // One hex token uses up the immediate, so a second one in a row is raw.
      immediate = 0;
      continue;
    }
    int found = -1;
    for (int b = 0; b < 256; ++b) {
      // Bytes without a mnemonic give an empty string, which can't match since a token is never
      // empty.
      if (Mnemonic(static_cast<OpCode>(b)) == tok) found = b;
    }
    if (found < 0) ADD_FAILURE() << "unknown mnemonic " << tok;
    out.push_back(static_cast<std::uint8_t>(found));
    // The width follows from the byte: 0x60 - 0x5f = 1 for PUSH1 and 0x7f - 0x5f = 32 for PUSH32.
    // PUSH0 fails IsPush and gets 0.
    immediate = IsPush(static_cast<OpCode>(found)) ? found - 0x5f : 0;
  }
  return out;
}

// The parse result is used unchecked, so hex must be valid.
inline Int W(const std::string& hex) { return *Int::FromHex(hex); }

// Writes n big-endian into the last 8 of the 20 bytes: Addr(0xc0de) ends in c0 de and is zero
// before that.
inline common::Address Addr(std::uint64_t n) {
  common::Address a;
  for (int i = 0; i < 8; ++i) a[19 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return a;
}

// Sets the flag of the given fork and of those before it, so it relies on the Fork values being in
// order of activation.
inline chain::Rules RulesOf(Fork fork) {
  chain::Rules r;
  r.ChainID = math::BigInt(1);
  const int f = static_cast<int>(fork);
  r.IsHomestead = f >= static_cast<int>(Fork::Homestead);
  r.IsTangerineWhistle = f >= static_cast<int>(Fork::TangerineWhistle);
  r.IsSpuriousDragon = f >= static_cast<int>(Fork::SpuriousDragon);
  r.IsByzantium = f >= static_cast<int>(Fork::Byzantium);
  r.IsConstantinople = f >= static_cast<int>(Fork::Constantinople);
  // Petersburg is switched on together with Constantinople, since no separate Fork value is used
  // for it.
  r.IsPetersburg = f >= static_cast<int>(Fork::Constantinople);
  r.IsIstanbul = f >= static_cast<int>(Fork::Istanbul);
  r.IsBerlin = f >= static_cast<int>(Fork::Berlin);
  r.IsLondon = f >= static_cast<int>(Fork::London);
  r.IsShanghai = f >= static_cast<int>(Fork::Shanghai);
  r.IsNapoli = f >= static_cast<int>(Fork::Napoli);
  r.IsCancun = f >= static_cast<int>(Fork::Cancun);
  r.IsPrague = f >= static_cast<int>(Fork::Prague);
  return r;
}

// Keeps a copy of the stack and memory at every step, so the last copy is the frame's final
// state (the step of the STOP, RETURN or failing instruction).
class SnapshotTracer final : public EVMLogger {
 public:
  std::vector<Int> stack;
  std::vector<std::uint8_t> memory;
  int steps = 0;
  int faults = 0;
  int calls = 0;  // every hook
  int maxDepth = 0;
  // Where the C++ stack was when the first step at depth 1 and at the deepest depth ran.
  std::uintptr_t stackAtDepth1 = 0;
  std::uintptr_t stackAtMaxDepth = 0;

  void CaptureTxStart(std::uint64_t) override { ++calls; }
  void CaptureTxEnd(std::uint64_t) override { ++calls; }
  void CaptureStart(EVM*, const common::Address&, const common::Address&, bool, bool,
                    std::span<const std::uint8_t>, std::uint64_t, const Int*,
                    std::span<const std::uint8_t>) override {
    ++calls;
  }
  void CaptureEnd(std::span<const std::uint8_t>, std::uint64_t, const Error&) override { ++calls; }
  void CaptureEnter(OpCode, const common::Address&, const common::Address&, bool, bool,
                    std::span<const std::uint8_t>, std::uint64_t, const Int*,
                    std::span<const std::uint8_t>) override {
    ++calls;
  }
  void CaptureExit(std::span<const std::uint8_t>, std::uint64_t, const Error&) override { ++calls; }
  void CaptureState(std::uint64_t, OpCode, std::uint64_t, std::uint64_t, ScopeContext* scope,
                    std::span<const std::uint8_t>, int depth, const Error&) override {
    ++calls;
    ++steps;
    volatile char marker = 0;
    const auto here = reinterpret_cast<std::uintptr_t>(&marker);
    // Zero means not yet recorded, so only the first step at depth 1 counts.
    if (depth == 1 && stackAtDepth1 == 0) stackAtDepth1 = here;
    // Strictly greater, so the address comes from the first step at a new greatest depth and later
    // steps there don't replace it.
    if (depth > maxDepth) {
      maxDepth = depth;
      stackAtMaxDepth = here;
    }
    // Steps of nested calls are counted but not copied; otherwise they would overwrite the outer
    // frame's state.
    if (depth == 1) keep(scope);
  }
  void CaptureFault(std::uint64_t, OpCode, std::uint64_t, std::uint64_t, ScopeContext* scope,
                    int depth, const Error&) override {
    ++calls;
    ++faults;
    if (depth == 1) keep(scope);
  }

 private:
  // Copies the contents, because the frame goes on changing its stack and memory after the hook
  // returns.
  void keep(ScopeContext* scope) {
    const auto data = scope->Stack->Data();
    stack.assign(data.begin(), data.end());
    const auto mem = scope->Memory->Data();
    memory.assign(mem.begin(), mem.end());
  }
};

inline const common::Address kSelf = Addr(0xc0de);
inline const common::Address kCaller = Addr(0xca11e4);
inline const common::Address kOrigin = Addr(0x0419);

// One fork's EVM with fixed surroundings. cfg.Tracer points at the rig's own tracer, so a rig must
// stay in place once built.
struct Rig {
  explicit Rig(Fork fork = Fork::Prague, bool debug = true) : rules(RulesOf(fork)) {
    block.BlockNumber = 300;
    block.Time = 1700000000;
    block.GasLimit = 30000000;
    block.Coinbase = Addr(0xc014ba5e);
    block.Difficulty = math::BigInt(131072);
    block.BaseFee = Int(7);
    block.ExcessBlobGas = 0;
    // A made-up hash that shows which block was asked for: 0xbb first and the number big-endian in
    // the last 8 bytes, so block 299 ends in 01 2b.
    block.GetHash = [](std::uint64_t n) {
      common::Hash h;
      h[0] = 0xbb;
      for (int i = 0; i < 8; ++i) h[31 - i] = static_cast<std::uint8_t>(n >> (8 * i));
      return h;
    };
    block.CanTransfer = [](evmtypes::IntraBlockState& s, const common::Address& a,
                           const Int& v) { return s.GetBalance(a) >= v; };
    // Moves the amount without looking at the balance; that question belongs to CanTransfer.
    block.Transfer = [](evmtypes::IntraBlockState& s, const common::Address& from,
                        const common::Address& to, const Int& v, bool) {
      s.SubBalance(from, v);
      s.AddBalance(to, v);
    };
    tx.Origin = kOrigin;
    tx.GasPrice = Int(10);
    cfg.Debug = debug;
    cfg.Tracer = debug ? &tracer : nullptr;
  }

  // Built on first use, so a test can still change tx, cfg or state after constructing the rig.
  // Later calls return the same EVM.
  EVM& Evm() {
    if (!evm) {
      auto made = EVM::New(block, tx, state, chainConfig, rules, cfg);
      EXPECT_TRUE(made.has_value());
      evm = std::move(*made);
    }
    return *evm;
  }

  // Runs code as kSelf's frame (the account gets the code, so the state sees it too).
  RunResult Run(const std::vector<std::uint8_t>& code, std::uint64_t gas = 1000000,
                bool readOnly = false, const std::vector<std::uint8_t>& input = {}) {
    // The account is stored once. A later Run on the same rig finds it there and leaves the stored
    // code alone, while the contract below runs the code passed in.
    if (state.Find(kSelf) == nullptr) state.Put(kSelf, Int(1000), 1, code, {});
    // Kept in members so that the bytes stay in place until the next Run, even if the caller
    // passed a temporary.
    code_ = code;
    input_ = input;
    AccountRef caller(kCaller);
    Contract c(caller, kSelf, Int(5), gas, cfg.SkipAnalysis);
    c.SetCallCode(kSelf, crypto::Keccak256Hash(code_), code_);
    RunResult r = Evm().Interpreter().Run(c, input_, readOnly);
    gasLeft = c.Gas;
    return r;
  }

  // Calls kSelf (given code) from kCaller through the EVM, as a transaction would.
  CallResult Call(const std::vector<std::uint8_t>& code, std::uint64_t gas = 1000000) {
    // The EVM takes the code from the state, so the code argument counts only while kSelf has no
    // account yet.
    if (state.Find(kSelf) == nullptr) state.Put(kSelf, Int(1000), 1, code, {});
    AccountRef caller(kCaller);
    return Evm().Call(caller, kSelf, {}, gas, Int(), false);
  }

  MemoryState state;
  evmtypes::BlockContext block;
  evmtypes::TxContext tx;
  const chain::Config* chainConfig = nullptr;
  chain::Rules rules;
  Config cfg;
  SnapshotTracer tracer;
  // Declared after the state, contexts and tracer it works with, so it is destroyed before them.
  std::unique_ptr<EVM> evm;
  std::uint64_t gasLeft = 0;

 private:
  std::vector<std::uint8_t> code_;
  std::vector<std::uint8_t> input_;
};

}  // namespace ostrim::vm::testing
