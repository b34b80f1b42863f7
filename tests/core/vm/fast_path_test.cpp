// The fast loop against the table loop: the same programs on every fork give the same output,
// error, gas, state, logs and refund on both.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "core_rig.h"
#include "state_root.h"

namespace ostrim::vm::testing {
namespace {

struct Outcome {
  RunResult result;
  std::uint64_t gasLeft = 0;
  common::Hash stateRoot;
  common::Hash logsHash;
  std::uint64_t refund = 0;
};

Outcome runOn(Fork fork, bool fast, const std::vector<std::uint8_t>& code, std::uint64_t gas,
              bool readOnly, const std::vector<std::uint8_t>& input) {
  Rig rig(fork, false);
  static_cast<EVMInterpreter&>(rig.Evm().Interpreter()).SetFastPath(fast);
  Outcome o;
  o.result = rig.Run(code, gas, readOnly, input);
  o.gasLeft = rig.gasLeft;
  o.stateRoot = StateRoot(rig.state);
  o.logsHash = LogsHash(rig.state.Logs());
  o.refund = rig.state.GetRefund();
  return o;
}

void expectSame(Fork fork, const std::vector<std::uint8_t>& code, std::uint64_t gas,
                bool readOnly = false, const std::vector<std::uint8_t>& input = {}) {
  const Outcome fast = runOn(fork, true, code, gas, readOnly, input);
  const Outcome table = runOn(fork, false, code, gas, readOnly, input);
  const auto where = [&] {
    std::string hex;
    for (const std::uint8_t b : code) hex += Sprintf("%02x", b);
    return Sprintf("fork %d gas %d code %s", static_cast<int>(fork), gas, hex);
  };
  // Errors are values made once, the same error the same object; the reentrancy-sentry error
  // alone is made anew each time.
  const auto text = [](const Error& e) { return e ? e.message() : std::string("ok"); };
  ASSERT_EQ(text(fast.result.err), text(table.result.err)) << where();
  if (text(table.result.err) != "not enough gas for reentrancy sentry") {
    ASSERT_EQ(fast.result.err.get(), table.result.err.get()) << where();
  }
  ASSERT_EQ(fast.result.output, table.result.output) << where();
  ASSERT_EQ(fast.gasLeft, table.gasLeft) << where();
  ASSERT_EQ(fast.stateRoot, table.stateRoot) << where();
  ASSERT_EQ(fast.logsHash, table.logsHash) << where();
  ASSERT_EQ(fast.refund, table.refund) << where();
}

// Returns the eight top words: each is stored to memory and the memory returned.
std::vector<std::uint8_t> returnTopWords() {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < 8; ++i) {
    out.insert(out.end(), {0x60, static_cast<std::uint8_t>(i * 32), 0x52});
  }
  out.insert(out.end(), {0x61, 0x01, 0x00, 0x60, 0x00, 0xf3});
  return out;
}

// Mostly well-formed code that the fast loop inlines: words of every width, arithmetic, stack
// moves, memory within and past its end, loops through valid jump destinations, with random
// bytes now and then. Programs end by returning their top words.
std::vector<std::uint8_t> inlinedProgram(std::mt19937& rng) {
  static constexpr std::uint8_t kPlain[] = {
      0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x10, 0x11, 0x12,
      0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x50, 0x58, 0x59,
      0x5a, 0x5b, 0x5f, 0x20, 0x30, 0x35, 0x36, 0x38, 0x3d, 0x54, 0x55, 0x5c, 0x5d, 0x5e};
  std::vector<std::uint8_t> code;
  const std::size_t n = 1 + rng() % 160;
  std::vector<std::size_t> dests;
  while (code.size() < n) {
    switch (rng() % 10) {
      case 0:
      case 1: {  // a push of any width, mostly small values
        const unsigned w = rng() % 4 == 0 ? 1 + rng() % 32 : 1;
        code.push_back(static_cast<std::uint8_t>(0x5f + w));
        for (unsigned i = 0; i < w; ++i) {
          code.push_back(static_cast<std::uint8_t>(w == 1 ? rng() % 80 : rng()));
        }
        break;
      }
      case 2:  // DUPn, SWAPn
        code.push_back(static_cast<std::uint8_t>((rng() % 2 ? 0x80 : 0x90) + rng() % 16));
        break;
      case 3:  // memory access, within or just past the memory so far
        code.push_back(0x60);
        code.push_back(static_cast<std::uint8_t>(rng() % 160));
        code.push_back(static_cast<std::uint8_t>(0x51 + rng() % 3));
        break;
      case 4:  // a jump destination, or a jump to an earlier or a later one
        if (dests.empty() || rng() % 3 == 0) {
          dests.push_back(code.size());
          code.push_back(0x5b);
        } else {
          const std::size_t to = rng() % 4 == 0 ? code.size() + rng() % 8 : dests[rng() % dests.size()];
          code.push_back(0x61);
          code.push_back(static_cast<std::uint8_t>(to >> 8));
          code.push_back(static_cast<std::uint8_t>(to));
          if (rng() % 2) {
            code.push_back(0x56);
          } else {
            // JUMPI on a condition of the program's own stack
            code.push_back(0x90);
            code.push_back(0x57);
          }
        }
        break;
      case 5:  // any byte
        code.push_back(static_cast<std::uint8_t>(rng()));
        break;
      default:
        code.push_back(kPlain[rng() % std::size(kPlain)]);
    }
  }
  const std::vector<std::uint8_t> tail = returnTopWords();
  code.insert(code.end(), tail.begin(), tail.end());
  return code;
}

TEST(FastPath, RandomProgramsMatchTheTableLoopOnEveryFork) {
  std::mt19937 rng(20261218);
  for (int fork = 0; fork <= static_cast<int>(Fork::Prague); ++fork) {
    for (int i = 0; i < 300; ++i) {
      std::vector<std::uint8_t> code = inlinedProgram(rng);
      // Some are cut anywhere, so PUSH data runs past the end of the code.
      if (rng() % 8 == 0) code.resize(1 + rng() % code.size());
      std::vector<std::uint8_t> input(rng() % 40);
      for (auto& b : input) b = static_cast<std::uint8_t>(rng());
      // Small gas amounts run out at every kind of step.
      const std::uint64_t gas = rng() % 3 == 0 ? rng() % 400 : 30000;
      expectSame(static_cast<Fork>(fork), code, gas, rng() % 5 == 0, input);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(FastPath, EdgesMatchTheTableLoop) {
  const std::vector<std::uint8_t> tail = returnTopWords();
  const auto with = [&](const std::string& text) {
    std::vector<std::uint8_t> code = Asm(text);
    code.insert(code.end(), tail.begin(), tail.end());
    return code;
  };
  const std::vector<std::vector<std::uint8_t>> programs = {
      Asm("ADD"),                                    // underflow
      Asm("PUSH1 0x01 DUP2"),                        // underflow of a DUP
      Asm("PUSH1 0x01 SWAP1"),                       // underflow of a SWAP
      Asm("JUMPDEST PUSH0 PUSH1 0x00 JUMP"),         // stack overflow in a loop
      Asm("JUMPDEST PUSH1 0x00 JUMP"),               // out of gas in a loop
      Asm("PUSH1 0x03 JUMP"),                        // jump into nothing
      Asm("PUSH1 0x04 JUMP 0x605b"),                 // jump into PUSH data
      Asm("PUSH1 0x01 PUSH1 0x06 JUMPI STOP JUMPDEST"),
      Asm("PUSH1 0x00 PUSH1 0x06 JUMPI INVALID"),
      with("PUSH32 0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff PUSH1 0x00 MLOAD"),
      with("PUSH1 0x2a PUSH4 0xffffffff MSTORE"),    // memory past the cap
      with("PUSH1 0x2a PUSH8 0xffffffffffffffff MSTORE8"),
      with("PUSH1 0x2a PUSH1 0x40 MSTORE PUSH1 0x21 MLOAD PUSH1 0x3f MLOAD MSIZE"),
      with("PUSH1 0x05 PUSH1 0x03 PUSH1 0x02 ADDMOD PUSH1 0x00 PUSH1 0x03 PUSH1 0x02 MULMOD"),
      with("GAS PC MSIZE PUSH0"),
      {0x7f, 0x01, 0x02},                            // PUSH32 past the end of the code
      {0x60},
  };
  // Memory a frame can pay for but not have, and memory too large to price.
  const std::vector<std::vector<std::uint8_t>> huge = {
      Asm("PUSH1 0x2a PUSH5 0x0100000000 MSTORE"),
      Asm("PUSH1 0x2a PUSH5 0x1fffffffe0 MLOAD"),
      Asm("PUSH1 0x2a PUSH5 0x1fffffffdf MSTORE8"),
  };
  for (int fork = 0; fork <= static_cast<int>(Fork::Prague); ++fork) {
    for (const auto& code : huge) {
      expectSame(static_cast<Fork>(fork), code, 1ull << 62);
      if (HasFatalFailure()) return;
    }
    for (const auto& code : programs) {
      for (const std::uint64_t gas : {0ull, 2ull, 3ull, 10ull, 50ull, 100000ull}) {
        expectSame(static_cast<Fork>(fork), code, gas);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// The loop runs a padded copy of the code, kept by code hash: a frame whose code is not what its
// hash names last time (a state that misnames it) still runs its own code.
TEST(FastPath, RunsTheFramesOwnCodeWhateverItsHashSays) {
  Rig rig(Fork::Cancun, false);
  const AccountRef caller(kCaller);
  // Returns the byte v.
  const auto returning = [](const std::string& v, const std::string& tail) {
    return Asm("PUSH1 " + v + " PUSH1 0x00 MSTORE8 PUSH1 0x01 PUSH1 0x00 " + tail);
  };
  const std::vector<std::uint8_t> one = returning("0x01", "RETURN");
  const std::vector<std::uint8_t> two = returning("0x02", "RETURN");
  const std::vector<std::uint8_t> longer = returning("0x03", "JUMPDEST RETURN");
  const common::Hash hash = crypto::Keccak256Hash(one);
  for (const auto* code : {&one, &two, &longer, &one}) {
    Contract frame(caller, kSelf, Int(), 100000, false);
    frame.SetCallCode(kSelf, hash, *code);
    const RunResult r = rig.Evm().Interpreter().Run(frame, {}, false);
    ASSERT_FALSE(r.err) << r.err.message();
    EXPECT_EQ(r.output, std::vector<std::uint8_t>{(*code)[1]});
  }
}

TEST(FastPath, OnlyTheStockTablesRunFast) {
  EXPECT_NE(StockFastTable(ForkJumpTable(Fork::Cancun)), nullptr);
  const JumpTable copy = ForkJumpTable(Fork::Cancun);
  EXPECT_EQ(StockFastTable(copy), nullptr);
}

}  // namespace
}  // namespace ostrim::vm::testing

namespace ostrim::vm::testing {
namespace {

// The C++ stack one nested call costs: a contract calls itself with all its gas down to the
// depth limit, each frame asking for a block hash on the way down, where the stack is sampled.
std::size_t stackPerCallLevel(bool fast) {
  Rig rig(Fork::Cancun, false);
  std::vector<std::uintptr_t> samples;
  rig.block.GetHash = [&samples](std::uint64_t) {
    volatile char marker = 0;
    samples.push_back(reinterpret_cast<std::uintptr_t>(&marker));
    return common::Hash();
  };
  static_cast<EVMInterpreter&>(rig.Evm().Interpreter()).SetFastPath(fast);
  const CallResult r = rig.Call(Asm("PUSH2 0x012b BLOCKHASH POP PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 "
                                    "PUSH1 0x00 PUSH1 0x00 ADDRESS GAS CALL STOP"),
                                10'000'000'000'000ull);
  EXPECT_FALSE(r.err);
  // Frames at depths 0 to 1024.
  EXPECT_EQ(samples.size(), 1025u);
  if (samples.size() < 2) return 0;
  return (samples.front() - samples.back()) / (samples.size() - 1);
}

TEST(FastPath, CxxStackPerNestedCall) {
  const std::size_t fast = stackPerCallLevel(true);
  const std::size_t table = stackPerCallLevel(false);
  std::printf("C++ stack per nested call (this build): fast loop %zu bytes, table loop %zu bytes\n",
              fast, table);
  // A level is the call instruction, the message call and one Run; nothing per frame is on it.
  // The fast loop's own frame is not on it either: a nested call costs no more than it does
  // under the table loop.
  EXPECT_LE(fast, table);
  EXPECT_LT(fast, 8192u);
  EXPECT_LT(table, 8192u);
}

}  // namespace
}  // namespace ostrim::vm::testing
