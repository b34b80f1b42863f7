// Cancel from another thread stops a running loop at its next backward jump, and a cancelled EVM
// starts no more frames; on the fast loop, the table loop and the traced loop alike.

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "core/vm/errors.h"
#include "core_rig.h"

namespace ostrim::vm::testing {
namespace {

enum class Path { Fast, Table, Traced };

std::unique_ptr<Rig> rigFor(Path path) {
  auto rig = std::make_unique<Rig>(Fork::Cancun, path == Path::Traced);
  static_cast<EVMInterpreter&>(rig->Evm().Interpreter()).SetFastPath(path == Path::Fast);
  return rig;
}

class Cancel : public ::testing::TestWithParam<Path> {};

// The loop asks for a block hash once it runs, which lets the other thread know; uncancelled it
// would run for hours.
TEST_P(Cancel, StopsARunningLoopFromAnotherThread) {
  std::unique_ptr<Rig> rig = rigFor(GetParam());
  std::latch running(1);
  rig->block.GetHash = [&running](std::uint64_t) {
    running.count_down();
    return common::Hash();
  };
  rig->evm.reset();  // made again with the hook above
  static_cast<EVMInterpreter&>(rig->Evm().Interpreter()).SetFastPath(GetParam() == Path::Fast);
  EVM& evm = rig->Evm();
  std::thread canceller([&] {
    running.wait();
    evm.Cancel();
  });
  const RunResult r = rig->Run(Asm("PUSH2 0x012b BLOCKHASH POP JUMPDEST PUSH1 0x05 JUMP"),
                               UINT64_MAX / 2);
  canceller.join();
  EXPECT_EQ(r.err, ErrExecutionCancelled());
  EXPECT_TRUE(evm.Cancelled());
  EXPECT_EQ(evm.Interpreter().Depth(), 0);
}

TEST_P(Cancel, CancelledEvmStartsNoFrame) {
  std::unique_ptr<Rig> rig = rigFor(GetParam());
  rig->Evm().Cancel();
  // Straight-line code has no backward jump: only the frame's start can stop it.
  const RunResult r = rig->Run(Asm("PUSH1 0x01 PUSH1 0x00 SSTORE STOP"), 100000);
  EXPECT_EQ(r.err, ErrExecutionCancelled());
  EXPECT_TRUE(rig->state.Find(kSelf) != nullptr);
  const CallResult c = rig->Call(Asm("PUSH1 0x01 PUSH1 0x00 SSTORE STOP"), 100000);
  EXPECT_EQ(c.err, ErrExecutionCancelled());
  EXPECT_EQ(c.gasLeft, 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryLoop, Cancel,
                         ::testing::Values(Path::Fast, Path::Table, Path::Traced),
                         [](const auto& info) {
                           return std::string(info.param == Path::Fast    ? "Fast"
                                              : info.param == Path::Table ? "Table"
                                                                          : "Traced");
                         });

}  // namespace
}  // namespace ostrim::vm::testing
