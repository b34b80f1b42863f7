/*
 * Builds an EVM from its block, transaction, rules and options, and holds the precompile hooks
 * that all EVMs of the process share. New checks the inputs, makes sure the hooks are installed,
 * constructs the object and only then attaches the interpreter, which needs a reference to it.
 * Later calls look up precompiles through the shared hooks under the EVM's own rules.
 */
#include "core/vm/evm.h"

#include <algorithm>
#include <mutex>

#include "core/vm/precompiles.h"

namespace ostrim::vm {

namespace {

PrecompileHooks& hooks() {
  static PrecompileHooks h;
  return h;
}

// A program that skipped start-up gets the precompiles with its first EVM; lookups a caller
// installed before that stay.
void installPrecompilesOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Only find is tested, so a caller installing its own hooks must set run as well: EVM::call
    // uses it without a null check.
    if (hooks().find == nullptr) initPrecompiles();
  });
}

}  // namespace

bool Config::HasEip3860(const chain::Rules& rules) const {
  // With 3860 in ExtraEips the limit holds even under rules before Shanghai.
  return std::ranges::find(ExtraEips, 3860) != ExtraEips.end() || rules.IsShanghai;
}

void SetPrecompileHooks(const PrecompileHooks& h) { hooks() = h; }
const PrecompileHooks& GetPrecompileHooks() { return hooks(); }

const Error& ErrDebugWithoutTracer() {
  static const Error err = NewError("vm: Debug is set but no Tracer is given");
  return err;
}

const Error& ErrNoTransfer() {
  static const Error err = NewError("vm: the block context has no Transfer");
  return err;
}

const Error& ErrNoCanTransfer() {
  static const Error err = NewError("vm: the block context has no CanTransfer");
  return err;
}

Result<std::unique_ptr<EVM>> EVM::New(const evmtypes::BlockContext& blockCtx,
                                      const evmtypes::TxContext& txCtx,
                                      evmtypes::IntraBlockState& state,
                                      const chain::Config* chainConfig, const chain::Rules& rules,
                                      const vm::Config& cfg) {
  if (cfg.Debug && cfg.Tracer == nullptr) return std::unexpected(ErrDebugWithoutTracer());
  // Every call and creation moves value through these; GetHash may be absent (BLOCKHASH is 0).
  if (!blockCtx.Transfer) return std::unexpected(ErrNoTransfer());
  if (!blockCtx.CanTransfer) return std::unexpected(ErrNoCanTransfer());
  installPrecompilesOnce();
  std::unique_ptr<EVM> evm(new EVM(blockCtx, txCtx, state, chainConfig, rules, cfg));
  // The interpreter gets the EVM's own copy of the options, which lives as long as the EVM; the
  // caller's cfg may not.
  evm->interpreter_ = NewEVMInterpreter(*evm, evm->config_);
  return evm;
}

EVM::EVM(const evmtypes::BlockContext& blockCtx, const evmtypes::TxContext& txCtx,
         evmtypes::IntraBlockState& state, const chain::Config* chainConfig,
         const chain::Rules& rules, const vm::Config& cfg)
    : evmtypes::TxContext(txCtx),
      Context(blockCtx),
      intraBlockState_(&state),
      chainConfig_(chainConfig),
      chainRules_(rules),
      config_(cfg) {}

EVM::~EVM() = default;

void EVM::Reset(const evmtypes::TxContext& txCtx, evmtypes::IntraBlockState& state) {
  // Assigns just the TxContext base, leaving the block context, rules and options as they were.
  static_cast<evmtypes::TxContext&>(*this) = txCtx;
  // The state is not owned and must outlive its use by this EVM.
  intraBlockState_ = &state;
}

const PrecompiledContract* EVM::precompile(const common::Address& addr) const {
  const PrecompileHooks& h = hooks();
  return h.find == nullptr ? nullptr : h.find(chainRules_, addr);
}

}  // namespace ostrim::vm
