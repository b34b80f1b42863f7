#pragma once
// The context of one EVM run: block and transaction inputs, the state, the chain's rules, the
// run's options and the interpreter. Message calls and contract creations enter through it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "base/error.h"
#include "chain/config.h"
#include "chain/rules.h"
#include "common/address.h"
#include "common/hash.h"
#include "common/u256/int.h"
#include "core/vm/evmtypes/evmtypes.h"
#include "core/vm/jumpdests.h"
#include "core/vm/logger.h"
#include "core/vm/opcodes.h"

namespace ostrim::vm {

class Contract;
class PrecompiledContract;
struct codeAndHash;

// The options of a run.
struct Config {
  // Turns on the tracer hooks; the EVM refuses to be built with Debug and no Tracer.
  bool Debug = false;
  // Not owned; must outlive the EVM.
  EVMLogger* Tracer = nullptr;
  // Only the outermost frame runs code (single-frame test runs).
  bool NoRecursion = false;
  bool NoBaseFee = false;
  bool SkipAnalysis = false;
  bool TraceJumpDest = false;
  bool NoReceipts = false;
  bool ReadOnly = false;
  bool StatelessExec = false;
  // Every message call reverts its state changes and loses its remaining gas (unless reverted).
  bool RestoreState = false;
  std::vector<int> ExtraEips;

  // The init-code limit of EIP-3860: asked for explicitly or from Shanghai on.
  bool HasEip3860(const chain::Rules& rules) const;
};

// Anything that can be the caller of a frame.
class ContractRef {
 public:
  virtual ~ContractRef() = default;
  virtual common::Address Address() const = 0;
};

// A plain account as the caller of the outermost frame.
class AccountRef final : public ContractRef {
 public:
  explicit AccountRef(const common::Address& addr) : addr_(addr) {}
  common::Address Address() const override { return addr_; }

 private:
  common::Address addr_;
};

// What an interpreter run leaves: the frame's output (an owned copy) and its error, empty on
// success.
struct RunResult {
  std::vector<std::uint8_t> output;
  Error err;
};

class Interpreter {
 public:
  virtual ~Interpreter() = default;
  // How many runs are active: 0 while the outermost call or creation is being set up.
  virtual int Depth() const = 0;
  // Runs the contract's code; leaves the remaining gas in the contract's Gas. A reverted frame
  // returns ErrExecutionReverted with the revert data as output.
  virtual RunResult Run(Contract& contract, std::span<const std::uint8_t> input, bool readOnly) = 0;
};

// The outcome of a message call.
struct CallResult {
  std::vector<std::uint8_t> output;
  std::uint64_t gasLeft = 0;
  Error err;
};

// The outcome of a contract creation.
struct CreateResult {
  std::vector<std::uint8_t> output;
  common::Address address;
  std::uint64_t gasLeft = 0;
  Error err;
};

// What a precompiled contract's run leaves.
struct PrecompileResult {
  std::vector<std::uint8_t> output;
  std::uint64_t gasLeft = 0;
  Error err;
};

// Installed at start-up, or by the first EVM built; tests may install their own.
struct PrecompileHooks {
  // The contract at the address in the set of the rules' fork, or nullptr.
  const PrecompiledContract* (*find)(const chain::Rules& rules, const common::Address& addr) = nullptr;
  PrecompileResult (*run)(const PrecompiledContract& p, std::span<const std::uint8_t> input,
                          std::uint64_t gas) = nullptr;
  // The addresses of the rules' set, warmed at the start of a transaction.
  std::span<const common::Address> (*addresses)(const chain::Rules& rules) = nullptr;
};
void SetPrecompileHooks(const PrecompileHooks& hooks);
const PrecompileHooks& GetPrecompileHooks();

class EVM;

// Made by the interpreter's package: an interpreter on the instruction table of the EVM's rules
// (with the config's extra EIPs), owning the frames' stack and memory pools.
std::unique_ptr<Interpreter> NewEVMInterpreter(EVM& evm, const Config& cfg);

// "vm: Debug is set but no Tracer is given".
const Error& ErrDebugWithoutTracer();
// "vm: the block context has no Transfer" and "vm: the block context has no CanTransfer".
const Error& ErrNoTransfer();
const Error& ErrNoCanTransfer();

class EVM : public evmtypes::TxContext {
 public:
  // chainConfig may be null (then the blob-gas defaults hold); rules are those of the block.
  // Fails with ErrDebugWithoutTracer when cfg.Debug is set without cfg.Tracer, and with
  // ErrNoTransfer or ErrNoCanTransfer when the block context lacks either. The first EVM of a
  // process that never ran start-up installs the precompiles.
  static Result<std::unique_ptr<EVM>> New(const evmtypes::BlockContext& blockCtx,
                                          const evmtypes::TxContext& txCtx,
                                          evmtypes::IntraBlockState& state,
                                          const chain::Config* chainConfig,
                                          const chain::Rules& rules, const vm::Config& cfg);

  EVM(const EVM&) = delete;
  EVM& operator=(const EVM&) = delete;
  ~EVM();

  evmtypes::BlockContext Context;

  // Starts the next transaction of the same block on another state, keeping the interpreter.
  void Reset(const evmtypes::TxContext& txCtx, evmtypes::IntraBlockState& state);

  evmtypes::IntraBlockState& IntraBlockState() const { return *intraBlockState_; }
  const chain::Config* ChainConfig() const { return chainConfig_; }
  const chain::Rules& ChainRules() const { return chainRules_; }
  const vm::Config& Config() const { return config_; }
  vm::Interpreter& Interpreter() const { return *interpreter_; }

  std::uint64_t CallGasTemp() const { return callGasTemp_; }
  void SetCallGasTemp(std::uint64_t gas) { callGasTemp_ = gas; }
  void Cancel() { abort_.store(1, std::memory_order_relaxed); }
  bool Cancelled() const { return abort_.load(std::memory_order_relaxed) == 1; }

  CallResult Call(const ContractRef& caller, const common::Address& addr,
                  std::span<const std::uint8_t> input, std::uint64_t gas, const u256::Int& value,
                  bool bailout);
  CallResult CallCode(const ContractRef& caller, const common::Address& addr,
                      std::span<const std::uint8_t> input, std::uint64_t gas,
                      const u256::Int& value);
  CallResult DelegateCall(const ContractRef& caller, const common::Address& addr,
                          std::span<const std::uint8_t> input, std::uint64_t gas);
  CallResult StaticCall(const ContractRef& caller, const common::Address& addr,
                        std::span<const std::uint8_t> input, std::uint64_t gas);
  CreateResult Create(const ContractRef& caller, std::span<const std::uint8_t> code,
                      std::uint64_t gas, const u256::Int& value);
  CreateResult Create2(const ContractRef& caller, std::span<const std::uint8_t> code,
                       std::uint64_t gas, const u256::Int& value, const u256::Int& salt);

  // The precompile at the address in the set of the block's fork, or nullptr.
  const PrecompiledContract* precompile(const common::Address& addr) const;

  // The code bitmaps a top-level call starts with: those of the calls before it, so that code
  // run again is not analysed again. A bitmap depends on the code alone, which its hash names.
  // Emptied before a call once it holds more than kKeptBitmaps codes.
  static constexpr std::size_t kKeptBitmaps = 1024;
  const std::shared_ptr<JumpDestCache>& KeptJumpDests();

 private:
  EVM(const evmtypes::BlockContext& blockCtx, const evmtypes::TxContext& txCtx,
      evmtypes::IntraBlockState& state, const chain::Config* chainConfig,
      const chain::Rules& rules, const vm::Config& cfg);

  // value is absent for DELEGATECALL, which moves none and keeps its caller's.
  CallResult call(OpCode typ, const ContractRef& caller, const common::Address& addr,
                  std::span<const std::uint8_t> input, std::uint64_t gas, const u256::Int* value,
                  bool bailout);
  CreateResult create(const ContractRef& caller, codeAndHash& code, std::uint64_t gas,
                      const u256::Int& value, const common::Address& addr, OpCode typ,
                      bool incrementNonce);

  evmtypes::IntraBlockState* intraBlockState_;
  const chain::Config* chainConfig_;
  chain::Rules chainRules_;
  vm::Config config_;
  std::unique_ptr<vm::Interpreter> interpreter_;
  std::atomic<std::int32_t> abort_{0};
  std::shared_ptr<JumpDestCache> jumpDests_ = std::make_shared<JumpDestCache>();
  std::uint64_t callGasTemp_ = 0;
};

}  // namespace ostrim::vm
