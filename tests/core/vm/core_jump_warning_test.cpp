// The invalid-jump warning: its text, level and pairs, and the per-process bound on how many
// reach the log.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/vm/errors.h"
#include "core/vm/instructions.h"
#include "core_rig.h"
#include "log/handler.h"
#include "log/root.h"

namespace ostrim::vm::testing {
namespace {

// An owned copy of one log record, kept because the handler sees the record only by reference.
struct Captured {
  std::string msg;
  log::Lvl lvl;
  std::vector<std::string> keys;
  std::vector<log::Value> values;
};

// Swaps the root log handler for one that collects records, and puts the old one back on
// destruction. The handler holds this object's address, so the object must stay where it is while
// installed.
class CaptureRoot {
 public:
  CaptureRoot() : saved_(log::Root()->GetHandler()) {
    log::Root()->SetHandler(log::FuncHandler([this](log::Record& r) {
      Captured c{r.msg, r.lvl, {}, {}};
      // ctx alternates keys and values; the bound i + 1 leaves out a last key that has no value.
      for (std::size_t i = 0; i + 1 < r.ctx.size(); i += 2) {
        c.keys.push_back(r.ctx[i].str());
        c.values.push_back(r.ctx[i + 1]);
      }
      records.push_back(std::move(c));
      return Error();
    }));
  }
  ~CaptureRoot() { log::Root()->SetHandler(saved_); }
  std::vector<Captured> records;

 private:
  log::HandlerPtr saved_;
};

// The bytes are 60 04 56 60 5b, so the jump goes to offset 4. The byte there is 0x5b, the value of
// JUMPDEST, but it is the second PUSH1's immediate, which only the bitmap can tell.
const std::string kJumpIntoPushData = "PUSH1 0x04 JUMP PUSH1 0x5b";

TEST(JumpWarning, TextLevelAndPairs) {
  // Let any earlier burst's window pass.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  CaptureRoot cap;
  {
    Rig rig;
    EXPECT_EQ(rig.Run(Asm(kJumpIntoPushData)).err, ErrInvalidJumpDestination());
  }
  {
    Rig rig;
    rig.cfg.TraceJumpDest = true;
    // With TraceJumpDest set, the transaction hash comes first among the pairs; the last byte
    // makes it recognisable below.
    rig.tx.TxHash[31] = 0xab;
    EXPECT_EQ(rig.Run(Asm(kJumpIntoPushData)).err, ErrInvalidJumpDestination());
  }
  {
    // A target past the code is rejected without the bitmap: no warning.
    Rig rig;
    EXPECT_EQ(rig.Run(Asm("PUSH1 0x40 JUMP")).err, ErrInvalidJumpDestination());
  }
  // Three runs fail but only the two that needed the bitmap leave a record.
  ASSERT_EQ(cap.records.size(), 2u);
  for (const Captured& c : cap.records) {
    EXPECT_EQ(c.msg, "Code Bitmap used for detecting invalid jump");
    EXPECT_EQ(c.lvl, log::LvlWarn);
  }
  EXPECT_EQ(cap.records[0].keys, (std::vector<std::string>{"block_num"}));
  EXPECT_EQ(cap.records[0].values[0].u64(), 300u);
  EXPECT_EQ(cap.records[1].keys, (std::vector<std::string>{"tx", "block_num"}));
  EXPECT_EQ(cap.records[1].values[0].str(),
            "0x00000000000000000000000000000000000000000000000000000000000000ab");
}

TEST(JumpWarning, AFloodIsBoundedAndCounted) {
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  CaptureRoot cap;
  Rig rig;
  constexpr int kJumps = 200;
  for (int i = 0; i < kJumps; ++i) {
    ASSERT_EQ(rig.Run(Asm(kJumpIntoPushData)).err, ErrInvalidJumpDestination());
  }
  const std::size_t logged = cap.records.size();
  EXPECT_GE(logged, 1u);
  EXPECT_LE(logged, 20u);  // at most two windows' worth, should the burst straddle a boundary
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_EQ(rig.Run(Asm(kJumpIntoPushData)).err, ErrInvalidJumpDestination());
  // Once the window has passed, the next rejected jump is logged again and brings the number of
  // those left out.
  ASSERT_EQ(cap.records.size(), logged + 1);
  const Captured& last = cap.records.back();
  ASSERT_EQ(last.keys, (std::vector<std::string>{"block_num", "dropped"}));
  // Every rejected jump is either logged or counted.
  std::uint64_t reported = 0;
  for (const Captured& c : cap.records) {
    if (c.keys.size() == 2) reported += c.values[1].u64();
  }
  // The sum covers every record because a burst across two windows may report twice. With 10
  // logged and 190 dropped it gives 200; the extra jump after the pause is not in logged.
  EXPECT_EQ(logged + reported, static_cast<std::uint64_t>(kJumps));
  // Reporting the count also resets it.
  EXPECT_EQ(JumpWarningsDropped(), 0u);
}

}  // namespace
}  // namespace ostrim::vm::testing
