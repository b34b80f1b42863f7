// A node's state interface reports trouble by throwing: a frame unwound that way must leave the
// interpreter as the next top-level call expects it.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/vm/interpreter.h"
#include "core_rig.h"

namespace ostrim::vm::testing {
namespace {

const common::Address kStore = Addr(0x5702e);

TEST(RunUnwind, AThrowingTransferLeavesNothingBehind) {
  struct Case {
    std::string name;
    bool throwInCanTransfer;  // else in Transfer
    bool staticRun;
    std::string callValue;
  };
  const std::vector<Case> cases = {
      {"Transfer under a static frame", false, true, "0x00"},
      {"CanTransfer of a call with value", true, false, "0x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(Fork::Cancun);
    bool armed = true;
    const evmtypes::CanTransferFunc canTransfer = rig.block.CanTransfer;
    const evmtypes::TransferFunc transfer = rig.block.Transfer;
    rig.block.CanTransfer = [&, c](evmtypes::IntraBlockState& s, const common::Address& a,
                                   const Int& v) {
      if (armed && c.throwInCanTransfer) throw std::runtime_error("state unavailable");
      return canTransfer(s, a, v);
    };
    rig.block.Transfer = [&, c](evmtypes::IntraBlockState& s, const common::Address& from,
                                const common::Address& to, const Int& v, bool bailout) {
      if (armed && !c.throwInCanTransfer) throw std::runtime_error("state unavailable");
      transfer(s, from, to, v, bailout);
    };
    // Leaves a word on the stack and a word of memory, then calls kStore.
    const std::vector<std::uint8_t> caller =
        Asm("PUSH1 0x2a PUSH1 0x2a PUSH1 0x00 MSTORE PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 "
            "PUSH1 " + c.callValue + " PUSH3 0x05702e GAS CALL STOP");
    // Reports the memory size it starts with and writes slot 0.
    rig.state.Put(kStore, Int(), 1, Asm("MSIZE PUSH1 0x01 PUSH1 0x00 SSTORE STOP"), {});
    EXPECT_THROW(rig.Run(caller, 1000000, c.staticRun), std::runtime_error);

    auto& interp = static_cast<EVMInterpreter&>(rig.Evm().Interpreter());
    EXPECT_EQ(interp.Depth(), 0);
    EXPECT_FALSE(interp.getReadonly());
    armed = false;
    const CallResult r = rig.Evm().Call(AccountRef(kCaller), kStore, {}, 100000, Int(), false);
    ASSERT_FALSE(r.err) << r.err.message();
    Int v;
    rig.state.GetState(kStore, common::Hash(), v);
    EXPECT_EQ(v, Int(1));
    // The outermost frame's stack and memory started empty.
    EXPECT_EQ(rig.tracer.stack, std::vector<Int>{Int()});
    EXPECT_TRUE(rig.tracer.memory.empty());
  }
}

}  // namespace
}  // namespace ostrim::vm::testing
