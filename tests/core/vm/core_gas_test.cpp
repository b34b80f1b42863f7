// Dynamic gas through the loop: what a short program costs in total, and the refunds it leaves.

#include <gtest/gtest.h>

#include "core/vm/errors.h"
#include "core/vm/gas_table.h"
#include "core/vm/instructions.h"
#include "core_rig.h"

namespace ostrim::vm::testing {
namespace {

// As an EXP exponent this value has its highest bit set, so all 32 of its bytes are charged. At 50
// a byte from SpuriousDragon that makes 3 + 3 + 10 + 32 * 50 = 1616, and at 10 a byte before it
// 336.
const std::string kTopBit = "0x8000000000000000000000000000000000000000000000000000000000000000";

// One program and its expected price. With err set only the error is compared. Otherwise the run
// must succeed, and a gasUsed of 0 leaves the total unchecked while the refund is still compared.
struct Case {
  const char* name;
  Fork fork;
  std::string code;
  std::uint64_t gasUsed;
  const Error* err = nullptr;
  std::uint64_t refund = 0;
};

TEST(Gas, Totals) {
  // Totals include the pushes. MSTORE at 0x7fe0 ends at byte 32768, which is 1024 words: 3 * 1024
  // + 1024 * 1024 / 512 = 5120, and 9 for the three instructions. LOG2 of 10 bytes is 12 up to the
  // MSTORE, 12 for its four pushes and 3 * 375 + 8 * 10 = 1205, so 1229. BALANCE in Berlin pays
  // 2600 for the cold address and 100 once it is warm, with 3 for each push: 2706.
  const std::vector<Case> cases = {
      {"MSTORE8 grows one word", Fork::Prague, "PUSH1 0x00 PUSH1 0x00 MSTORE8", 12},
      {"1024 words cost 5120", Fork::Prague, "PUSH1 0x00 PUSH2 0x7fe0 MSTORE", 5129},
      {"memory already paid for", Fork::Prague,
       "PUSH1 0x00 PUSH1 0x00 MSTORE PUSH1 0x00 PUSH1 0x00 MSTORE", 21},
      {"memory beyond the priced maximum", Fork::Prague, "PUSH1 0x00 PUSH5 0x1fffffffe0 MSTORE8",
       0, &ErrGasUint64Overflow()},
      {"EXP with exponent 0", Fork::Prague, "PUSH1 0x00 PUSH1 0x02 EXP", 16},
      {"EXP 32 exponent bytes from SpuriousDragon", Fork::SpuriousDragon,
       "PUSH32 " + kTopBit + " PUSH1 0x02 EXP", 1616},
      {"EXP 32 exponent bytes in Frontier", Fork::Frontier, "PUSH32 " + kTopBit + " PUSH1 0x02 EXP",
       336},
      {"LOG0 of nothing", Fork::Prague, "PUSH1 0x00 PUSH1 0x00 LOG0", 381},
      {"LOG2 of 10 bytes", Fork::Prague,
       "PUSH1 0x00 PUSH1 0x00 MSTORE PUSH1 0x0b PUSH1 0x0a PUSH1 0x0a PUSH1 0x00 LOG2", 1229},
      {"LOG length of 2^64", Fork::Prague, "PUSH9 0x010000000000000000 PUSH1 0x00 LOG0", 0,
       &ErrGasUint64Overflow()},
      {"KECCAK256 of one word", Fork::Prague, "PUSH1 0x20 PUSH1 0x00 KECCAK256", 45},
      {"CALLDATACOPY of 33 bytes", Fork::Prague, "PUSH1 0x21 PUSH1 0x00 PUSH1 0x00 CALLDATACOPY",
       24},
      {"BALANCE cold then warm", Fork::Berlin, "PUSH1 0x99 BALANCE PUSH1 0x99 BALANCE", 2706},
      {"BALANCE in Istanbul", Fork::Istanbul, "PUSH1 0x99 BALANCE", 703},
      {"SLOAD cold then warm", Fork::Berlin, "PUSH1 0x01 SLOAD PUSH1 0x01 SLOAD", 2206},
      {"SLOAD in Frontier", Fork::Frontier, "PUSH1 0x01 SLOAD", 53},
      {"SSTORE of the current value, cold", Fork::Berlin, "PUSH1 0x00 PUSH1 0x01 SSTORE", 2206},
      {"SSTORE of the current value, warm", Fork::Berlin,
       "PUSH1 0x01 SLOAD POP PUSH1 0x00 PUSH1 0x01 SSTORE", 3 + 2100 + 2 + 6 + 100},
      {"SSTORE setting a zero slot, cold", Fork::London, "PUSH1 0x01 PUSH1 0x01 SSTORE", 22106},
      {"SSTORE setting a zero slot, Istanbul", Fork::Istanbul, "PUSH1 0x01 PUSH1 0x01 SSTORE",
       20006},
      {"SSTORE setting a zero slot, Frontier", Fork::Frontier, "PUSH1 0x01 PUSH1 0x01 SSTORE",
       20006},
      {"CALL to nobody before SpuriousDragon pays the new account", Fork::Homestead,
       "PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH1 0x99 PUSH1 0x00 CALL", 25061},
      {"CALL to nobody without value from SpuriousDragon", Fork::SpuriousDragon,
       "PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH1 0x99 PUSH1 0x00 CALL", 721},
      {"cold CALL with value to an empty account", Fork::Berlin,
       "PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH1 0x01 PUSH1 0x99 PUSH1 0x00 CALL",
       // The callee runs no code and hands back the 2300 stipend the caller never paid for.
       21 + 100 + 2500 + 9000 + 25000 - 2300},
      {"SELFDESTRUCT to a cold empty account, Berlin", Fork::Berlin, "PUSH1 0x99 SELFDESTRUCT",
       32603, nullptr, 24000},
      {"SELFDESTRUCT to a cold empty account, London", Fork::London, "PUSH1 0x99 SELFDESTRUCT",
       32603, nullptr, 0},
      {"SELFDESTRUCT in TangerineWhistle", Fork::TangerineWhistle, "PUSH1 0x99 SELFDESTRUCT",
       3 + 5000 + 25000, nullptr, 24000},
      {"SELFDESTRUCT in Frontier", Fork::Frontier, "PUSH1 0x99 SELFDESTRUCT", 3, nullptr, 24000},
      {"CREATE with the largest init code", Fork::Shanghai,
       "PUSH3 0x00c000 PUSH1 0x00 PUSH1 0x00 CREATE POP", 0},
      {"CREATE with init code one byte too long", Fork::Shanghai,
       "PUSH3 0x00c001 PUSH1 0x00 PUSH1 0x00 CREATE", 0, &ErrGasUint64Overflow()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A rig for each case, so that no warm address, stored slot or refund carries over into the
    // next total.
    Rig rig(c.fork);
    const std::uint64_t gas = 1000000;
    const RunResult r = rig.Run(Asm(c.code), gas);
    if (c.err != nullptr) {
      EXPECT_EQ(r.err, *c.err) << r.err.message();
      continue;
    }
    ASSERT_FALSE(r.err) << r.err.message();
    if (c.gasUsed != 0) {
      EXPECT_EQ(gas - rig.gasLeft, c.gasUsed);
    }
    // Cases that name no refund expect 0, so a refund given by mistake fails them too.
    EXPECT_EQ(rig.state.GetRefund(), c.refund);
  }
}

// The table above only shows that this length is accepted; here its price is checked to the unit,
// with enough gas for the whole charge.
TEST(Gas, LargestInitCodeIsPriced) {
  Rig rig(Fork::Shanghai);
  const std::uint64_t gas = 10000000;
  // 49152 bytes: 1536 words of memory (9216) and 2 per word of init code (3072).
  ASSERT_FALSE(rig.Run(Asm("PUSH3 0x00c000 PUSH1 0x00 PUSH1 0x00 CREATE"), gas).err);
  // Read after the creation has handed back its unused gas, so the difference is what the creating
  // frame itself paid: 44297.
  const std::uint64_t used = gas - rig.gasLeft;
  // The creation itself gets all but a 64th of what is left and returns what it does not use
  // (empty init code uses nothing).
  EXPECT_EQ(used, 9 + 32000 + 9216 + 3072);
}

// The two pushes take 6 gas, so 2306 leaves exactly 2300 at the SSTORE, which the sentry still
// refuses. With 2307 there is 2301 left, and the store fails later, on its own price.
TEST(Gas, SStoreSentry) {
  for (const std::uint64_t gas : {std::uint64_t{2306}, std::uint64_t{2307}}) {
    Rig rig(Fork::Istanbul);
    const RunResult r = rig.Run(Asm("PUSH1 0x01 PUSH1 0x00 SSTORE"), gas);
    if (gas == 2306) {
      EXPECT_EQ(r.err.message(), "not enough gas for reentrancy sentry");
    } else {
      EXPECT_EQ(r.err, ErrOutOfGas());  // past the sentry, short of the 20000
    }
  }
  // Berlin keeps the same limit but also tracks warm slots. A store refused by the sentry must not
  // leave slot 0 in the access list, which the last check looks up under the all-zero key.
  Rig rig(Fork::Berlin);
  const RunResult r = rig.Run(Asm("PUSH1 0x01 PUSH1 0x00 SSTORE"), 2306);
  EXPECT_EQ(r.err.message(), "not enough gas for reentrancy sentry");
  common::Hash zero;
  EXPECT_FALSE(rig.state.SlotInAccessList(kSelf, zero));
}

// The sentry's error carries only its text: each failure is an error value of its own.
TEST(Gas, SStoreSentryErrorIsMadeEachTime) {
  Rig rig(Fork::Istanbul);
  const RunResult first = rig.Run(Asm("PUSH1 0x01 PUSH1 0x00 SSTORE"), 2306);
  const RunResult second = rig.Run(Asm("PUSH1 0x01 PUSH1 0x00 SSTORE"), 2306);
  EXPECT_EQ(first.err.message(), "not enough gas for reentrancy sentry");
  EXPECT_EQ(second.err.message(), "not enough gas for reentrancy sentry");
  // The texts are equal but the errors are not, so a test for this failure has to compare
  // message() and not the error value.
  EXPECT_NE(first.err, second.err);
}

// A slot is changed and then put back within one run, once from a non-zero original value and once
// from zero. The refund returns the first write's price less what a write to an already changed
// slot costs.
TEST(Gas, NetMeteringRefunds) {
  struct R {
    Fork fork;
    bool petersburg;
    std::uint64_t restoreNonZero, restoreZero;
  };
  // Worked out per fork: 5000 - 200 and 20000 - 200 in Constantinople, 5000 - 800 and 20000 - 800
  // in Istanbul. In Berlin they are 5000 - 2100 - 100 and 20000 - 100, since the cold part of the
  // price is not refunded.
  const R rules[] = {{Fork::Constantinople, false, 4800, 19800},
                     {Fork::Istanbul, true, 4200, 19200},
                     {Fork::Berlin, true, 2800, 19900}};
  for (const R& r : rules) {
    SCOPED_TRACE(static_cast<int>(r.fork));
    common::Hash one;
    one[31] = 1;
    {
      Rig rig(r.fork);
      // Set before Run, because net metering was withdrawn in Petersburg: Constantinople has it
      // only with this flag off, while the later rows keep the flag on.
      rig.rules.IsPetersburg = r.petersburg;
      const auto code = Asm("PUSH1 0x02 PUSH1 0x01 SSTORE PUSH1 0x01 PUSH1 0x01 SSTORE");
      // Slot 1 has to hold 1 before the run starts. The program then writes 2 and 1, which
      // restores a non-zero original.
      rig.state.Put(kSelf, Int(1000), 1, code, {{one, Int(1)}});
      ASSERT_FALSE(rig.Run(code).err);
      EXPECT_EQ(rig.state.GetRefund(), r.restoreNonZero);
    }
    {
      Rig rig(r.fork);
      rig.rules.IsPetersburg = r.petersburg;
      // Nothing is stored beforehand here, so slot 1 goes from 0 to 5 and back to 0.
      ASSERT_FALSE(rig.Run(Asm("PUSH1 0x05 PUSH1 0x01 SSTORE PUSH1 0x00 PUSH1 0x01 SSTORE")).err);
      EXPECT_EQ(rig.state.GetRefund(), r.restoreZero);
    }
  }
}

// With the first argument true, the base cost is taken off and a 64th held back: 7100 - 700 =
// 6400, less 100, is 6300. A larger request, even one beyond 64 bits, is cut to that, and a
// smaller one is granted as asked. With it false nothing is capped: 10000 comes back although only
// 6400 is available, and 2^64 is an overflow.
TEST(Gas, CallGasRule) {
  const Int k2_64(0, 0, 1, 0);
  EXPECT_EQ(callGas(true, 6400 + 700, 700, Int(10000)).gas, 6300u);
  EXPECT_EQ(callGas(true, 6400 + 700, 700, k2_64).gas, 6300u);
  EXPECT_EQ(callGas(true, 6400, 0, Int(100)).gas, 100u);
  EXPECT_EQ(callGas(false, 6400, 0, k2_64).err, &ErrGasUint64Overflow());
  EXPECT_EQ(callGas(false, 6400, 0, Int(10000)).gas, 10000u);
}

// The order of these calls matters, because the memory remembers the fee already charged and each
// answer is only the increase. One byte pays for a whole word, so 32 bytes then cost nothing more,
// before or after Resize.
TEST(Gas, MemoryGasCost) {
  Memory m;
  EXPECT_EQ(memoryGasCost(m, 1).gas, 3u);
  EXPECT_EQ(memoryGasCost(m, 32).gas, 0u);  // already charged the word: only the increase
  ASSERT_TRUE(m.Resize(32));
  EXPECT_EQ(memoryGasCost(m, 32).gas, 0u);
  // 1024 words cost 5120 in total, and the 3 paid for the first word come off.
  EXPECT_EQ(memoryGasCost(m, 32 * 1024).gas, 5120u - 3u);
  EXPECT_EQ(memoryGasCost(m, 0).gas, 0u);
  EXPECT_EQ(memoryGasCost(m, 0x1FFFFFFFE0 + 1).err, &ErrGasUint64Overflow());
}

}  // namespace
}  // namespace ostrim::vm::testing
