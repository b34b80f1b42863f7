// The EVM record as a node builds it: what its constructor accepts and what a program that never
// ran the process's start-up still gets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_rig.h"

namespace ostrim::vm::testing {
namespace {

// Nothing in this binary runs start-up: the precompiles must come with the first EVM. ctest runs
// each test in a process of its own, so this one sees a process where nothing was built before.
TEST(Evm, PrecompilesWithoutStartUp) {
  Rig rig(Fork::Prague);
  const std::vector<std::uint8_t> input{1, 2, 3};
  const CallResult r = rig.Evm().Call(AccountRef(kCaller), Addr(4), input, 1000, Int(), false);
  ASSERT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(r.output, input);
  EXPECT_EQ(r.gasLeft, 1000u - 18u);  // identity: 15 and 3 per word
  EXPECT_NE(rig.Evm().precompile(Addr(0x13)), nullptr);
  EXPECT_EQ(rig.Evm().precompile(Addr(0x100)), nullptr);
}

TEST(Evm, NewRefusesABlockContextWithoutItsTransfers) {
  struct Case {
    std::string name;
    void (*strip)(evmtypes::BlockContext&);
    std::string want;  // the error, or empty when the EVM is built
  };
  const std::vector<Case> cases = {
      {"no Transfer", [](evmtypes::BlockContext& b) { b.Transfer = nullptr; },
       "vm: the block context has no Transfer"},
      {"no CanTransfer", [](evmtypes::BlockContext& b) { b.CanTransfer = nullptr; },
       "vm: the block context has no CanTransfer"},
      {"no GetHash", [](evmtypes::BlockContext& b) { b.GetHash = nullptr; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(Fork::Cancun);
    c.strip(rig.block);
    auto made = EVM::New(rig.block, rig.tx, rig.state, nullptr, rig.rules, rig.cfg);
    if (!c.want.empty()) {
      ASSERT_FALSE(made.has_value());
      EXPECT_EQ(made.error().message(), c.want);
      continue;
    }
    ASSERT_TRUE(made.has_value());
    rig.evm = std::move(*made);
    // BLOCKHASH of a recent block reads as zero without a GetHash.
    EXPECT_FALSE(rig.Run(Asm("PUSH2 0x012b BLOCKHASH")).err);
    ASSERT_EQ(rig.tracer.stack.size(), 1u);
    EXPECT_EQ(rig.tracer.stack[0], Int());
  }
}

// A contract called again finds the bitmap its first call made; a new code of the same EVM gets
// its own, and the kept set is emptied once it holds more codes than it may.
TEST(Evm, KeepsCodeBitmapsFromOneTopLevelCallToTheNext) {
  Rig rig(Fork::Cancun, false);
  const std::vector<std::uint8_t> code = Asm("PUSH1 0x04 JUMP INVALID JUMPDEST STOP");
  const common::Hash hash = crypto::Keccak256Hash(code);
  ASSERT_FALSE(rig.Call(code).err);
  const std::shared_ptr<JumpDestCache> kept = rig.Evm().KeptJumpDests();
  ASSERT_TRUE(kept->contains(hash));
  const Bitvec* first = &kept->at(hash);
  ASSERT_FALSE(rig.Call(code).err);
  EXPECT_EQ(&rig.Evm().KeptJumpDests()->at(hash), first);
  EXPECT_EQ(rig.Evm().KeptJumpDests()->size(), 1u);

  const AccountRef outer(kCaller);
  for (std::size_t i = 0; i < EVM::kKeptBitmaps; ++i) {
    const std::vector<std::uint8_t> other = {0x60, static_cast<std::uint8_t>(i), 0x60,
                                             static_cast<std::uint8_t>(i >> 8), 0x5b};
    Contract frame(outer, kSelf, Int(), 0, false, kept);
    frame.SetCallCode(kSelf, crypto::Keccak256Hash(other), other);
    EXPECT_TRUE(frame.isCode(4));
  }
  EXPECT_EQ(kept->size(), EVM::kKeptBitmaps + 1);
  // Asked for by the next top-level call: past the bound, it starts over.
  EXPECT_TRUE(rig.Evm().KeptJumpDests()->empty());
  ASSERT_FALSE(rig.Call(code).err);
  EXPECT_EQ(rig.Evm().KeptJumpDests()->size(), 1u);
}

}  // namespace
}  // namespace ostrim::vm::testing
