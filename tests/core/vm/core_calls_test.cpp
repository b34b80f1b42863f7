// The call and creation instructions over real message calls: what they push, write to memory,
// give back and leave as return data.

#include <gtest/gtest.h>

#include <cstdio>

#include "core/vm/errors.h"
#include "core_rig.h"

namespace ostrim::vm::testing {
namespace {

const common::Address kCallee = Addr(0x0b0b);
const std::string kOnes = "0x1111111111111111111111111111111111111111111111111111111111111111";
// Fills word 0 with 0x11 bytes, then calls 0x0b0b with retOffset 0 and retSize 32.
const std::string kCallPrefix = "PUSH32 " + kOnes + " PUSH1 0x00 MSTORE ";
const std::string kCallB =
    "PUSH1 0x20 PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH2 0x0b0b PUSH2 0xffff CALL ";

struct Case {
  const char* name;
  std::string callee;
  std::vector<Int> stack;
  std::string memoryPrefix;  // hex of the first bytes of memory
};

std::string hexOf(std::span<const std::uint8_t> b, std::size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n && i < b.size(); ++i) {
    s += d[b[i] >> 4];
    s += d[b[i] & 15];
  }
  return s;
}

TEST(Calls, OutcomesOfTheCallee) {
  const std::vector<Case> cases = {
      {"reverted: 0 pushed, revert data written and kept",
       "PUSH2 0xbeef PUSH1 0x00 MSTORE PUSH1 0x02 PUSH1 0x1e REVERT", {Int(0), Int(2)},
       "beef1111"},
      {"out of gas: 0 pushed, memory untouched", "INVALID", {Int(0), Int(0)}, "11111111"},
      {"ten bytes returned change ten bytes",
       "PUSH10 0x0102030405060708090a PUSH1 0x00 MSTORE PUSH1 0x0a PUSH1 0x16 RETURN",
       {Int(1), Int(10)}, "0102030405060708090a1111"},
      {"no code: success, nothing returned", "", {Int(1), Int(0)}, "11111111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(Fork::Cancun);
    rig.state.Put(kCallee, Int(), 1, Asm(c.callee), {});
    const CallResult r = rig.Call(Asm(kCallPrefix + kCallB + "RETURNDATASIZE"));
    ASSERT_FALSE(r.err) << r.err.message();
    EXPECT_EQ(rig.tracer.stack, c.stack);
    EXPECT_EQ(hexOf(rig.tracer.memory, c.memoryPrefix.size() / 2), c.memoryPrefix);
  }
}

TEST(Calls, ReturnDataCopyAfterACall) {
  Rig rig(Fork::Cancun);
  rig.state.Put(kCallee, Int(), 1,
                Asm("PUSH2 0xbeef PUSH1 0x00 MSTORE PUSH1 0x02 PUSH1 0x1e RETURN"), {});
  const CallResult r = rig.Call(Asm(kCallB +
                                    "POP PUSH1 0x02 PUSH1 0x00 PUSH1 0x40 RETURNDATACOPY "
                                    "PUSH1 0x03 PUSH1 0x00 PUSH1 0x40 RETURNDATACOPY"));
  // The second copy reads past the end: the frame fails, after the first copy landed.
  EXPECT_EQ(r.err, ErrReturnDataOutOfBounds());
  EXPECT_EQ(hexOf(std::span<const std::uint8_t>(rig.tracer.memory).subspan(0x40), 3), "beef00");
}

TEST(Calls, StaticCallRefusesTheCalleesWrites) {
  Rig rig(Fork::Cancun);
  rig.state.Put(kCallee, Int(), 1, Asm("PUSH1 0x01 PUSH1 0x00 SSTORE"), {});
  ASSERT_FALSE(
      rig.Call(Asm("PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH2 0x0b0b GAS STATICCALL "
                   "PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH2 0x0b0b GAS DELEGATECALL"),
               // The failed static call consumes 63/64 of the gas; the rest must pay a cold SSTORE.
               100000000)
          .err);
  // STATICCALL fails (0); the DELEGATECALL runs the same code on the caller's storage.
  EXPECT_EQ(rig.tracer.stack, (std::vector<Int>{Int(0), Int(1)}));
  Int v;
  rig.state.GetState(kSelf, common::Hash(), v);
  EXPECT_EQ(v, Int(1));
}

TEST(Calls, CallCodeWithValueInAStaticFrame) {
  Rig rig(Fork::Cancun);
  rig.state.Put(kCallee, Int(), 1, Asm("STOP"), {});
  const RunResult r = rig.Run(
      Asm("PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH1 0x01 PUSH2 0x0b0b GAS CALLCODE"),
      1000000, true);
  EXPECT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(rig.tracer.stack, (std::vector<Int>{Int(1)}));
}

// Init code GAS PUSH1 0 MSTORE PUSH1 0x20 PUSH1 0 REVERT: reverts with the gas it was handed.
const std::string kRevertGasInit = "0x5a600052602060" "00fd";

TEST(Calls, CreateHandsAllButOne64th) {
  Rig rig(Fork::Byzantium);
  // 12 to store the init code, 9 for the operands, 32000 for CREATE: 64000 left at the call.
  const std::uint64_t gas = 12 + 9 + 32000 + 64000;
  const RunResult r = rig.Run(Asm("PUSH9 " + kRevertGasInit +
                                  " PUSH1 0x00 MSTORE PUSH1 0x09 PUSH1 0x17 PUSH1 0x00 CREATE "
                                  "PUSH1 0x20 PUSH1 0x00 PUSH1 0x00 RETURNDATACOPY PUSH1 0x00 "
                                  "MLOAD RETURNDATASIZE"),
                              gas);
  ASSERT_FALSE(r.err) << r.err.message();
  // A reverted creation pushes 0 and leaves the revert data: 63000 handed, less GAS's 2.
  EXPECT_EQ(rig.tracer.stack, (std::vector<Int>{Int(0), Int(62998), Int(32)}));
}

TEST(Calls, SuccessfulCreateEmptiesReturnData) {
  Rig rig(Fork::Cancun);
  rig.state.Put(kCallee, Int(), 1,
                Asm("PUSH2 0xbeef PUSH1 0x00 MSTORE PUSH1 0x02 PUSH1 0x1e RETURN"), {});
  ASSERT_FALSE(
      rig.Call(Asm(kCallB + "RETURNDATASIZE PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 CREATE RETURNDATASIZE"))
          .err);
  ASSERT_EQ(rig.tracer.stack.size(), 4u);
  EXPECT_EQ(rig.tracer.stack[1], Int(2));
  EXPECT_FALSE(rig.tracer.stack[2].IsZero());
  EXPECT_EQ(rig.tracer.stack[3], Int(0));
}

TEST(Calls, CreateWhoseCodeCannotBeStored) {
  // Init code PUSH1 0xff PUSH1 0 RETURN: 255 bytes of code cost 51000 to store.
  for (const Fork fork : {Fork::Frontier, Fork::Homestead}) {
    SCOPED_TRACE(static_cast<int>(fork));
    Rig rig(fork);
    const std::uint64_t gas = 12 + 9 + 32000 + 40000;
    const RunResult r = rig.Run(
        Asm("PUSH5 0x60ff6000f3 PUSH1 0x00 MSTORE PUSH1 0x05 PUSH1 0x1b PUSH1 0x00 CREATE"), gas);
    ASSERT_FALSE(r.err) << r.err.message();
    ASSERT_EQ(rig.tracer.stack.size(), 1u);
    EXPECT_EQ(rig.tracer.stack[0].IsZero(), fork == Fork::Homestead);
  }
}

TEST(Calls, DeepChainOfCalls) {
  // Calls itself with all its gas until the depth limit stops it; every level pushes its result.
  Rig rig(Fork::Cancun);
  const auto code = Asm("PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 ADDRESS GAS CALL "
                        "PUSH1 0x00 SSTORE");
  rig.state.Put(kSelf, Int(), 1, code, {});
  const CallResult r = rig.Call(code, 100000000000ull);
  ASSERT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(rig.Evm().Interpreter().Depth(), 0);
  EXPECT_EQ(rig.tracer.maxDepth, 1025);  // the calls of depth 1025 fail before they run
  const std::size_t perLevel =
      (rig.tracer.stackAtDepth1 - rig.tracer.stackAtMaxDepth) / (rig.tracer.maxDepth - 1);
  std::printf("C++ stack per nested CALL (instruction, message call and Run): %zu bytes\n",
              perLevel);
}

}  // namespace
}  // namespace ostrim::vm::testing
