#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "block_context.h"
#include "core/state/state.h"
#include "core/vm/errors.h"
#include "core/vm/evm.h"
#include "crypto/create_address.h"
#include "forks.h"
#include "json_values.h"
#include "memory_state.h"
#include "recording_tracer.h"

namespace ostrim::vm::testing {
namespace {

// Instruction bytes used by the hand-written programs below.
enum : std::uint8_t {
  STOP = 0x00, ADD = 0x01, ADDRESS = 0x30, SLOAD = 0x54, SSTORE = 0x55, MSTORE = 0x52,
  MSTORE8 = 0x53, GAS = 0x5a, PUSH1 = 0x60, PUSH2 = 0x61, PUSH5 = 0x64, PUSH20 = 0x73,
  DUP1 = 0x80, SWAP1 = 0x90, CREATE = 0xf0, CALL = 0xf1, RETURN = 0xf3, REVERT = 0xfd,
};

const common::Address kSender = common::HexToAddress("0x1000");
const common::Address kContract = common::HexToAddress("0x2000");
const common::Address kOther = common::HexToAddress("0x3000");

Bytes program(std::initializer_list<std::uint8_t> bytes) { return Bytes(bytes); }

Bytes withAddress(Bytes code, const common::Address& a) {
  code.push_back(PUSH20);
  code.insert(code.end(), a.span().begin(), a.span().end());
  return code;
}

// CALL(gas = all, to, value 0, no input, no output); the success flag stays on the stack.
Bytes callAll(Bytes code, const common::Address& to) {
  // CALL pops the gas first, so the operands are pushed in reverse: the five zeros are output
  // size, output offset, input size, input offset and value, then comes the address, and GAS last.
  for (int i = 0; i < 5; ++i) code.insert(code.end(), {PUSH1, 0});
  code = withAddress(std::move(code), to);
  code.insert(code.end(), {GAS, CALL});
  return code;
}

// Init code returning n zero bytes.
Bytes returnZeros(std::uint16_t n) {
  // RETURN pops the offset, then the size. The size is a big-endian PUSH2 immediate: 24577 is
  // 0x6001 and becomes the bytes 0x60, 0x01. Memory starts as zeros, so nothing has to be written
  // first.
  return program({PUSH2, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), PUSH1, 0,
                  RETURN});
}

common::Hash slot(std::uint64_t n) { return common::Hash(u256::Int(n).Bytes32()); }

u256::Int storageAt(MemoryState& s, const common::Address& a, std::uint64_t n) {
  u256::Int v;
  s.GetState(a, slot(n), v);
  return v;
}

chain::Rules rulesOf(std::string_view fork) { return ForkByName(fork)->rules; }

class EvmCallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartEvm(); }

  // Replaces the previous EVM, which ends the life of the one an earlier make returned; the state
  // and its contents are kept.
  EVM& make(const chain::Rules& rules, Config cfg = {}) {
    Result<std::unique_ptr<EVM>> e =
        EVM::New(TestBlockContext(), evmtypes::TxContext{}, state, nullptr, rules, cfg);
    EXPECT_TRUE(e.has_value());
    evm = std::move(*e);
    return *evm;
  }
  EVM& make(std::string_view fork, Config cfg = {}) { return make(rulesOf(fork), cfg); }
  // Both fields are needed: Debug alone is refused by EVM::New, and with a Tracer alone no hook is
  // called.
  Config traced() {
    Config cfg;
    cfg.Debug = true;
    cfg.Tracer = &tracer;
    return cfg;
  }

  MemoryState state;
  RecordingTracer tracer;
  // Declared last so that it is destroyed first, before the state and the tracer it was built on.
  std::unique_ptr<EVM> evm;
};

TEST_F(EvmCallTest, DebugWithoutTracerIsRefused) {
  Config cfg;
  cfg.Debug = true;
  const auto e = EVM::New(TestBlockContext(), {}, state, nullptr, rulesOf("Cancun"), cfg);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error(), ErrDebugWithoutTracer());
}

TEST_F(EvmCallTest, DebugClearCallsNoHookEvenWithATracer) {
  Config cfg;
  cfg.Tracer = &tracer;
  EVM& e = make("Cancun", cfg);
  state.Put(kContract, u256::Int(), 0, program({PUSH1, 1, PUSH1, 0, SSTORE}), {});
  state.Put(kSender, u256::Int(10), 0, {}, {});
  EXPECT_FALSE(e.Call(AccountRef(kSender), kContract, {}, 100000, u256::Int(), false).err);
  EXPECT_FALSE(e.Create(AccountRef(kSender), returnZeros(1), 100000, u256::Int(1)).err);
  EXPECT_TRUE(tracer.events.empty());
  EXPECT_EQ(tracer.steps, 0u);
}

// A contract that counts the frames in slot 0, calls itself with all its gas and records each
// call's success in slot (its frame number + 1).
TEST_F(EvmCallTest, SelfCallChainStopsAtTheDepthLimit) {
  // DUP1 keeps the count on the stack across the CALL; SWAP1 then puts it above the success flag,
  // so that SSTORE takes the count as its key. In the first frame the count is 1, so slot 1
  // receives the result of the first nested call.
  Bytes code = program({PUSH1, 0, SLOAD, PUSH1, 1, ADD, DUP1, PUSH1, 0, SSTORE});
  for (int i = 0; i < 5; ++i) code.insert(code.end(), {PUSH1, 0});
  code.insert(code.end(), {ADDRESS, GAS, CALL, SWAP1, SSTORE, STOP});
  state.Put(kContract, u256::Int(), 0, code, {});
  EVM& e = make("Cancun");
  // Each CALL passes on at most 63/64 of the gas. After 1024 levels about one ten-millionth is
  // left, so 10^13 still gives the deepest frame close to a million, and the depth limit, not the
  // gas, ends the chain.
  const CallResult r =
      e.Call(AccountRef(kSender), kContract, {}, 10'000'000'000'000ull, u256::Int(), false);
  ASSERT_FALSE(r.err) << r.err.message();
  // Frames at depths 0 to 1024 ran; the call made at depth 1025 failed.
  EXPECT_EQ(storageAt(state, kContract, 0), u256::Int(1025));
  EXPECT_EQ(storageAt(state, kContract, 1), u256::Int(1));
  EXPECT_EQ(storageAt(state, kContract, 1024), u256::Int(1));
  // The frame at depth 1024 has count 1025, and its own call failed, so it stored 0 here.
  EXPECT_TRUE(storageAt(state, kContract, 1025).IsZero());
  EXPECT_EQ(e.Interpreter().Depth(), 0);
}

TEST_F(EvmCallTest, NoRecursionRunsOnlyTheOutermostFrame) {
  // kOther would write its storage if it ran.
  state.Put(kOther, u256::Int(), 0, program({PUSH1, 1, PUSH1, 0, SSTORE}), {});
  // kContract: slot 0 = CALL(kOther) success; then CREATE(value 5, init code that would store).
  Bytes code = callAll({}, kOther);
  code.insert(code.end(), {PUSH1, 0, SSTORE});
  // The five bytes after PUSH5 are the init code itself: PUSH1 1 PUSH1 0 SSTORE. MSTORE
  // right-aligns them in a 32-byte word, so they lie at offsets 27 to 31.
  code.insert(code.end(), {PUSH5, PUSH1, 1, PUSH1, 0, SSTORE, PUSH1, 0, MSTORE});
  // CREATE pops value 5, offset 27 and size 5. The address it pushes is then stored in slot 1.
  code.insert(code.end(), {PUSH1, 5, PUSH1, 27, PUSH1, 5, CREATE, PUSH1, 1, SSTORE});
  state.Put(kContract, u256::Int(100), 1, code, {});
  Config cfg;
  cfg.NoRecursion = true;
  EVM& e = make("Cancun", cfg);
  const CallResult r = e.Call(AccountRef(kSender), kContract, {}, 1'000'000, u256::Int(), false);
  ASSERT_FALSE(r.err) << r.err.message();
  // A skipped frame counts as a success, so the flag is 1 though kOther never ran.
  EXPECT_EQ(storageAt(state, kContract, 0), u256::Int(1));
  EXPECT_TRUE(storageAt(state, kOther, 0).IsZero());
  const common::Address created = crypto::CreateAddress(kContract, 1);
  EXPECT_EQ(storageAt(state, kContract, 1), u256::Int::FromBytes(created.span()));
  // The creation's bookkeeping happens without its init code: the account exists with the 5 it was
  // sent and nonce 1, but has neither code nor storage.
  ASSERT_TRUE(state.Exist(created));
  EXPECT_EQ(state.GetBalance(created), u256::Int(5));
  EXPECT_EQ(state.GetNonce(created), 1u);
  EXPECT_EQ(state.GetCodeSize(created), 0u);
  EXPECT_TRUE(storageAt(state, created, 0).IsZero());
}

TEST_F(EvmCallTest, ValueTheCallerCannotPayFailsBeforeTheSnapshot) {
  state.Put(kContract, u256::Int(), 0, program({PUSH1, 1, PUSH1, 0, SSTORE}), {});
  state.Put(kSender, u256::Int(4), 0, {}, {});
  EVM& e = make("Cancun");
  for (const bool callCode : {false, true}) {
    SCOPED_TRACE(callCode ? "CALLCODE" : "CALL");
    const CallResult r =
        callCode ? e.CallCode(AccountRef(kSender), kContract, {}, 5000, u256::Int(5))
                 : e.Call(AccountRef(kSender), kContract, {}, 5000, u256::Int(5), false);
    // A balance of 4 cannot cover 5, so all the gas comes back, and the empty journal shows that
    // no state change was left recorded.
    EXPECT_EQ(r.err, ErrInsufficientBalance());
    EXPECT_EQ(r.gasLeft, 5000u);
    EXPECT_EQ(state.JournalLength(), 0u);
    EXPECT_EQ(state.GetBalance(kSender), u256::Int(4));
  }
  // CALLCODE with a value the caller can pay moves nothing.
  const CallResult r = e.CallCode(AccountRef(kSender), kOther, {}, 5000, u256::Int(3));
  // CALLCODE runs the other account's code in the caller's own context, so the value would go from
  // kSender to itself; the balance only has to cover it.
  EXPECT_FALSE(r.err);
  EXPECT_EQ(state.GetBalance(kSender), u256::Int(4));
  EXPECT_FALSE(state.Exist(kOther));
}

TEST_F(EvmCallTest, CallToAMissingAccount) {
  struct Case {
    const char* fork;
    std::uint64_t value;
    bool created;
  };
  // From EIP-158 on, a zero-value call to a missing account leaves it missing; the earlier forks
  // create it. A transfer of 1 creates it on Cancun too.
  for (const Case c : {Case{"Cancun", 0, false}, Case{"EIP158", 0, false},
                       Case{"EIP150", 0, true}, Case{"Homestead", 0, true},
                       Case{"Cancun", 1, true}}) {
    SCOPED_TRACE(std::string(c.fork) + " value " + std::to_string(c.value));
    state.Put(kSender, u256::Int(10), 0, {}, {});
    tracer.events.clear();
    EVM& e = make(c.fork, traced());
    const CallResult r = e.Call(AccountRef(kSender), kOther, {}, 7000, u256::Int(c.value), false);
    EXPECT_FALSE(r.err);
    EXPECT_EQ(r.gasLeft, 7000u);
    EXPECT_EQ(state.Exist(kOther), c.created);
    ASSERT_EQ(tracer.Hooks(), (std::vector<std::string>{"CaptureStart", "CaptureEnd"}));
    EXPECT_EQ(tracer.events[1].gas, 0u);
    state = MemoryState();
  }
}

TEST_F(EvmCallTest, StaticCallTouchesTheCallee) {
  state.Put(kOther, u256::Int(), 0, {}, {});  // empty, without code
  EVM& e = make("Cancun");
  // A callee without code returns at once with all 3000 gas. FinalizeTx(true) removes empty
  // accounts only if they were touched, which is how the touch becomes visible below.
  const CallResult r = e.StaticCall(AccountRef(kSender), kOther, {}, 3000);
  EXPECT_FALSE(r.err);
  EXPECT_TRUE(r.output.empty());
  EXPECT_EQ(r.gasLeft, 3000u);
  state.FinalizeTx(true);
  EXPECT_FALSE(state.Exist(kOther));  // touched and empty: cleared
}

TEST_F(EvmCallTest, CreationOverAnAccountWithNonceOrCodeCollides) {
  const common::Address target = crypto::CreateAddress(kSender, 0);
  for (const bool withCode : {false, true}) {
    SCOPED_TRACE(withCode ? "code" : "nonce");
    state = MemoryState();
    state.Put(kSender, u256::Int(10), 0, {}, {});
    state.Put(target, u256::Int(), withCode ? 0 : 1, withCode ? program({STOP}) : Bytes{}, {});
    EVM& e = make("Cancun");
    const CreateResult r = e.Create(AccountRef(kSender), returnZeros(1), 50000, u256::Int());
    EXPECT_EQ(r.err, ErrContractAddressCollision());
    // A collision takes all the gas, yet the sender's nonce increase and the new address's
    // access-list entry stay.
    EXPECT_EQ(r.gasLeft, 0u);
    EXPECT_EQ(r.address, common::Address());
    EXPECT_EQ(state.GetNonce(kSender), 1u);
    EXPECT_TRUE(state.AddressInAccessList(target));
  }
}

TEST_F(EvmCallTest, CodeSizeLimit) {
  struct Case {
    const char* fork;
    bool aura;
    bool eip3860;
    std::uint16_t size;
    bool stored;
  };
  // The limit is 24576 bytes and applies from EIP-158's fork on. Aura chains are exempt until
  // EIP-3860 is active, either through ExtraEips or, as in the last case, through Shanghai's own
  // rules.
  const Case cases[] = {
      {"Cancun", false, false, 24576, true},   {"Cancun", false, false, 24577, false},
      {"EIP158", false, false, 24577, false},  {"EIP150", false, false, 24577, true},
      {"London", true, false, 24577, true},    {"London", true, true, 24577, false},
      {"Shanghai", true, false, 24577, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fork) + (c.aura ? " aura" : "") + (c.eip3860 ? " 3860" : "") +
                 " " + std::to_string(c.size));
    state = MemoryState();
    chain::Rules rules = rulesOf(c.fork);
    rules.IsAura = c.aura;
    Config cfg;
    if (c.eip3860) cfg.ExtraEips = {3860};
    EVM& e = make(rules, cfg);
    // Storing 24577 bytes at 200 gas each costs 4915400, and the memory about 3500 more, so 10
    // million covers it and a failure is not for want of gas.
    const CreateResult r =
        e.Create(AccountRef(kSender), returnZeros(c.size), 10'000'000, u256::Int());
    EXPECT_EQ(!r.err, c.stored) << r.err.message();
    if (c.stored) {
      EXPECT_EQ(state.GetCodeSize(r.address), c.size);
    } else {
      EXPECT_EQ(r.err, ErrMaxCodeSizeExceeded());
      EXPECT_EQ(r.gasLeft, 0u);
      EXPECT_FALSE(state.Exist(r.address));
    }
  }
}

TEST_F(EvmCallTest, CodeStartingWith0xEF) {
  // MSTORE8 puts the single byte 0xef at offset 0, and RETURN hands back just that byte as the
  // contract's code.
  const Bytes returnEF = program({PUSH1, 0xef, PUSH1, 0, MSTORE8, PUSH1, 1, PUSH1, 0, RETURN});
  {
    EVM& e = make("London");
    const CreateResult r = e.Create(AccountRef(kSender), returnEF, 100000, u256::Int());
    // From London on (EIP-3541) new code may not begin with 0xef; Berlin, below, stores the same
    // byte.
    EXPECT_EQ(r.err, ErrInvalidCode());
    EXPECT_EQ(r.gasLeft, 0u);
    // Empty code is stored as empty.
    const CreateResult empty = e.Create(AccountRef(kSender), program({STOP}), 100000, u256::Int());
    EXPECT_FALSE(empty.err);
    EXPECT_TRUE(state.Exist(empty.address));
    EXPECT_EQ(state.GetCodeHash(empty.address), core::state::emptyCodeKeccakHash());
  }
  EVM& e = make("Berlin");
  const CreateResult r = e.Create(AccountRef(kSender), returnEF, 100000, u256::Int());
  EXPECT_FALSE(r.err);
  EXPECT_EQ(state.GetCodeSize(r.address), 1u);
}

TEST_F(EvmCallTest, CodeDepositNotCovered) {
  // The init code costs 18 gas (two pushes, four words of memory) and returns 100 bytes, whose
  // deposit of 20000 the remaining gas cannot pay.
  {
    EVM& e = make("Homestead");
    const CreateResult r = e.Create(AccountRef(kSender), returnZeros(100), 10000, u256::Int());
    EXPECT_EQ(r.err, ErrCodeStorageOutOfGas());
    EXPECT_EQ(r.gasLeft, 0u);
    EXPECT_FALSE(state.Exist(r.address));
    EXPECT_EQ(state.GetNonce(kSender), 1u);
  }
  // Frontier lets the creation succeed without storing the code: the deposit is not charged, only
  // the init code's 18 gas, so 9982 is left and the account stays.
  EVM& e = make("Frontier");
  const CreateResult r = e.Create(AccountRef(kSender), returnZeros(100), 10000, u256::Int());
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.gasLeft, 10000u - 18u);
  EXPECT_TRUE(state.Exist(r.address));
  EXPECT_EQ(state.GetCodeSize(r.address), 0u);
  EXPECT_EQ(state.GetNonce(r.address), 0u);  // no nonce for new contracts before EIP-161
}

TEST_F(EvmCallTest, TracerSeesAFailedCreationWithNoGasUsed) {
  EVM& e = make("Cancun", traced());
  // kSender was not put into the state, so it has no balance for the value of 1. The creation
  // fails before any code runs and returns all the gas, yet the tracer still gets a matched start
  // and end.
  const CreateResult r = e.Create(AccountRef(kSender), returnZeros(1), 50000, u256::Int(1));
  EXPECT_EQ(r.err, ErrInsufficientBalance());
  EXPECT_EQ(r.gasLeft, 50000u);
  ASSERT_EQ(tracer.Hooks(), (std::vector<std::string>{"CaptureStart", "CaptureEnd"}));
  EXPECT_TRUE(tracer.events[0].create);
  EXPECT_EQ(tracer.events[0].to, crypto::CreateAddress(kSender, 0));
  EXPECT_EQ(tracer.events[1].gas, 0u);
  EXPECT_EQ(tracer.events[1].err, ErrInsufficientBalance());
}

TEST_F(EvmCallTest, TracerSeesNestedFramesWithTheirGas) {
  state.Put(kOther, u256::Int(), 0, program({STOP}), {});
  Bytes code = callAll({}, kOther);
  code.push_back(STOP);
  state.Put(kContract, u256::Int(), 0, code, {});
  EVM& e = make("Cancun", traced());
  const CallResult r = e.Call(AccountRef(kSender), kContract, {}, 100000, u256::Int(), false);
  ASSERT_FALSE(r.err);
  std::vector<std::string> frames;
  for (const TraceEvent& ev : tracer.events) frames.push_back(ev.hook);
  // The outermost frame reports start and end, a nested one enter and exit, so the inner pair
  // closes before the outer one.
  EXPECT_EQ(frames,
            (std::vector<std::string>{"CaptureStart", "CaptureEnter", "CaptureExit", "CaptureEnd"}));
  EXPECT_EQ(tracer.events[1].op, OpCode::CALL);
  EXPECT_EQ(tracer.events[1].from, kContract);
  EXPECT_EQ(tracer.events[1].to, kOther);
  EXPECT_EQ(tracer.events[2].gas, 0u);  // STOP costs nothing
  EXPECT_EQ(tracer.events[3].gas, 100000u - r.gasLeft);
}

TEST_F(EvmCallTest, RestoreStateKeepsTheOutputButNoChangeAndNoGas) {
  // SSTORE(0, 1); MSTORE(0, 0x2a); RETURN(0, 32)
  state.Put(kContract, u256::Int(), 0,
            program({PUSH1, 1, PUSH1, 0, SSTORE, PUSH1, 0x2a, PUSH1, 0, MSTORE, PUSH1, 32, PUSH1,
                     0, RETURN}),
            {});
  Config cfg;
  // The frame runs and returns its output as usual; its state changes are then dropped and the gas
  // left is reported as 0, though there is no error.
  cfg.RestoreState = true;
  EVM& e = make("Cancun", cfg);
  const CallResult r = e.Call(AccountRef(kSender), kContract, {}, 100000, u256::Int(), false);
  EXPECT_FALSE(r.err);
  ASSERT_EQ(r.output.size(), 32u);
  EXPECT_EQ(r.output[31], 0x2a);
  EXPECT_EQ(r.gasLeft, 0u);
  EXPECT_TRUE(storageAt(state, kContract, 0).IsZero());
}

TEST_F(EvmCallTest, RevertKeepsTheUnspentGasAndUndoesTheFrame) {
  state.Put(kContract, u256::Int(), 0,
            program({PUSH1, 1, PUSH1, 0, SSTORE, PUSH1, 0, PUSH1, 0, REVERT}), {});
  EVM& e = make("Cancun");
  const CallResult r = e.Call(AccountRef(kSender), kContract, {}, 100000, u256::Int(), false);
  EXPECT_EQ(r.err, ErrExecutionReverted());
  EXPECT_GT(r.gasLeft, 0u);
  EXPECT_LT(r.gasLeft, 100000u);
  EXPECT_TRUE(storageAt(state, kContract, 0).IsZero());
  // Out of gas loses everything.
  const CallResult oog = e.Call(AccountRef(kSender), kContract, {}, 3000, u256::Int(), false);
  // Setting a zero slot costs at least 20000 gas, so 3000 runs out at the SSTORE.
  EXPECT_EQ(oog.err, ErrOutOfGas());
  EXPECT_EQ(oog.gasLeft, 0u);
}

// A stand-in precompile at 0x01: the EVM only hands its handle back to the run hook, so any
// object's address serves as the handle.
const common::Address kPrecompile = common::HexToAddress("0x01");
const char kHandle = 0;
const Error& errPrecompileFailed() {
  static const Error err = NewError("stand-in precompile failed");
  return err;
}

class PrecompileHookTest : public EvmCallTest {
 protected:
  // The hooks outlive a single test, so the old ones are saved before they are replaced, and
  // TearDown puts them back even after a failed assertion. The base fixture's StartEvm has already
  // run by this point.
  void SetUp() override {
    saved_ = GetPrecompileHooks();
    SetPrecompileHooks({
        .find = [](const chain::Rules&, const common::Address& a) {
          // The rules are ignored, so the address counts as a precompile on every fork; nullptr
          // marks any other address as an ordinary account.
          return a == kPrecompile ? reinterpret_cast<const PrecompiledContract*>(&kHandle) : nullptr;
        },
        .run = [](const PrecompiledContract&, std::span<const std::uint8_t> input,
                  std::uint64_t gas) {
          // Input [0] fails; anything else echoes the input for 10 gas.
          if (!input.empty() && input[0] == 0) return PrecompileResult{{}, gas, errPrecompileFailed()};
          return PrecompileResult{Bytes(input.begin(), input.end()), gas - 10, Error()};
        },
    });
  }
  void TearDown() override { SetPrecompileHooks(saved_); }

 private:
  PrecompileHooks saved_;
};

TEST_F(PrecompileHookTest, CallToAPrecompileRunsItAndTouchesTheAccount) {
  EVM& e = make("Cancun", traced());
  const Bytes input{7, 8};
  const CallResult r = e.Call(AccountRef(kSender), kPrecompile, input, 100, u256::Int(), false);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.output, input);
  EXPECT_EQ(r.gasLeft, 90u);
  // Unlike a missing plain account, the precompile's account is created (and, being empty and
  // touched, cleared at the end of the transaction).
  EXPECT_TRUE(state.Exist(kPrecompile));
  ASSERT_EQ(tracer.Hooks(), (std::vector<std::string>{"CaptureStart", "CaptureEnd"}));
  EXPECT_TRUE(tracer.events[0].precompile);
  EXPECT_EQ(tracer.events[1].gas, 10u);
  state.FinalizeTx(true);
  EXPECT_FALSE(state.Exist(kPrecompile));
}

TEST_F(PrecompileHookTest, AFailedPrecompileLosesItsGasAndIsReverted) {
  state.Put(kSender, u256::Int(10), 0, {}, {});
  EVM& e = make("Cancun");
  const CallResult r =
      e.Call(AccountRef(kSender), kPrecompile, Bytes{0}, 100, u256::Int(3), false);
  // The hook hands back all 100 gas along with its error, so the 0 left shows that the EVM itself
  // takes it. The transfer of 3 is undone with the frame, which restores the balance of 10 and
  // removes the account.
  EXPECT_EQ(r.err, errPrecompileFailed());
  EXPECT_EQ(r.gasLeft, 0u);
  EXPECT_EQ(state.GetBalance(kSender), u256::Int(10));
  EXPECT_FALSE(state.Exist(kPrecompile));
}

}  // namespace
}  // namespace ostrim::vm::testing
