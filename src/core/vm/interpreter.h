#pragma once
// The interpreter: per frame it steps through the code with the fork's instruction table,
// checking the stack, charging gas, growing memory and calling each instruction. Frames take
// their stack and memory from pools the interpreter owns, so a nested call costs the C++ stack
// only one Run activation.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/hash.h"
#include "core/vm/contract.h"
#include "core/vm/evm.h"
#include "core/vm/jump_table.h"
#include "core/vm/memory.h"
#include "core/vm/stack/stack.h"
#include "crypto/cryptopool/keccak.h"

namespace ostrim::vm {

// The per-frame objects every instruction and the tracer see.
struct ScopeContext {
  vm::Memory* Memory;
  stack::Stack* Stack;
  vm::Contract* Contract;
};

// What the instructions of one execution share.
struct VM {
  VM(EVM& e, const vm::Config& c) : evm(&e), cfg(c) {}

  EVM* evm;
  vm::Config cfg;
  crypto::cryptopool::LegacyKeccak256 hasher;
  common::Hash hasherBuf;
  // Set while the running frame or one of its callers is a static call.
  bool readOnly = false;
  // What the last call or creation made from the running frame returned (an owned copy).
  std::vector<std::uint8_t> returnData;
  // RETURN's and REVERT's output, handed over as the frame's output when it ends.
  std::vector<std::uint8_t> frameOutput;

  // Keeps an error made during an instruction for the frame's end; the status points at it.
  Status fail(Error err) {
    pendingErr = std::move(err);
    return &pendingErr;
  }
  Error pendingErr;

  bool getReadonly() const { return readOnly; }
  void setReadonly(bool v) { readOnly = v; }
  void disableReadonly() { readOnly = false; }
  void noop() {}
};

// Per opcode byte, the fast loop's body for the table's entry: 0 for the entry's own functions,
// else the inlined body of the stock instruction the entry is.
struct FastTable {
  std::array<std::uint16_t, 256> body{};
  // The entries that start a nested frame (calls and creations): the loop hands them back to its
  // driver, so that the nested run does not stack on the loop's own frame.
  std::array<bool, 256> nests{};
  // Which of the process's fork tables this is.
  int fork = 0;
};
// The fast loop's view of one of the process's fork tables, made once per table; nullptr for any
// other table (an own table with extra EIPs, a test's table), which the table loop runs.
const FastTable* StockFastTable(const JumpTable& jt);

class EVMInterpreter final : public Interpreter, public VM {
 public:
  // The table outlives the interpreter (a process table or a test's own).
  EVMInterpreter(EVM& evm, const vm::Config& cfg, const JumpTable& table);
  // A table of the interpreter's own (a fork's table with extra EIPs).
  EVMInterpreter(EVM& evm, const vm::Config& cfg, std::unique_ptr<JumpTable> table);
  ~EVMInterpreter() override;

  int Depth() const override { return depth_; }
  RunResult Run(Contract& contract, std::span<const std::uint8_t> input, bool readOnly) override;

  const JumpTable& Table() const { return *jt_; }
  void decrementDepth() { --depth_; }
  // Whether untraced frames of a stock table take the fast loop (the default); off, every frame
  // takes the table loop, which tests compare it with.
  void SetFastPath(bool on) { useFast_ = on; }

 private:
  struct Frame {
    Stack stack;
    Memory memory;
    // The padded copy of code without a hash (init code of CREATE).
    std::vector<std::uint8_t> code;
  };
  Frame& frameAt(int depth);
  template <bool kTrace>
  Status loop(ScopeContext& scope, std::uint64_t& pc);
  // The stock tables' loop: pc, gas and the stack top in registers, the plain instructions inlined.
  // fastRun drives it: fastLoop runs from pc until the frame ends or an entry that nests a frame
  // is charged, which fastRun then executes before resuming the loop.
  Status fastRun(ScopeContext& scope, Frame& frame);
  Status fastLoop(ScopeContext& scope, std::uint64_t& pc, const std::uint8_t* code);
  // The frame's code followed by kCodePadding zero bytes, which the fast loop reads as STOP and
  // as PUSH data past the end without checking for the end.
  const std::uint8_t* paddedCode(const Contract& contract, Frame& frame);
  static constexpr std::size_t kCodePadding = 33;
  Status chargeDynamic(const operation& o, ScopeContext& scope, std::uint64_t& cost);
  void endRun(Frame* frame, bool clearReadonly);

  std::unique_ptr<JumpTable> ownTable_;
  const JumpTable* jt_;
  const FastTable* fast_;
  bool useFast_ = true;
  int depth_ = 0;
  // Indexed by depth; records are reused by later frames at the same depth.
  std::vector<std::unique_ptr<Frame>> frames_;
  // Padded code by code hash, kept across top-level calls as the code bitmaps are; emptied at the
  // start of a top-level frame once it holds more than kPaddedBytes.
  struct PaddedCode {
    // Where the code was when last found equal to bytes.
    const std::uint8_t* source = nullptr;
    std::vector<std::uint8_t> bytes;
  };
  JumpDestCacheOf<PaddedCode> padded_;
  std::size_t paddedBytes_ = 0;
  static constexpr std::size_t kPaddedBytes = std::size_t{16} << 20;
};

}  // namespace ostrim::vm
