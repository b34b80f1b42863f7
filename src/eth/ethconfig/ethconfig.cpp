/*
 * Builds the node's default records as function-local statics, each made once on first use and
 * handed out by const reference. Defaults() drives the rest: it prepares the gas-price defaults,
 * builds both oracle records, reads the machine and the environment, and fills one Config from
 * them. The outcome is fixed from then on, so a later change to HOME, XDG_DATA_HOME or the
 * processor affinity does not reach it.
 */
#include "eth/ethconfig/ethconfig.h"

#include <cstdlib>

#include "eth/ethconfig/estimate/estimate.h"
#include "eth/ethconfig/estimate/processors.h"
#include "mmap/total_memory.h"

namespace ostrim::eth::ethconfig {
namespace {

using namespace std::chrono_literals;
namespace gaspricecfg = gasprice::gaspricecfg;

// Overwrites both limits whatever the caller put there, which is why the records below pass null
// for them. The pointers are copied, not the numbers, so the records share the same two integers.
gaspricecfg::Config withPriceLimits(gaspricecfg::Config c) {
  c.MaxPrice = gaspricecfg::DefaultMaxPrice();
  c.IgnorePrice = gaspricecfg::DefaultIgnorePrice();
  return c;
}

std::string ethashDirFromEnv() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A string_view must not be made from a null pointer, so an unset variable becomes "", which
  // ethashDatasetDir treats like an empty one.
  return ethashDatasetDir(homeDir(), xdg != nullptr ? xdg : "");
}

}  // namespace

const DeprecatedTxPoolConfig& DeprecatedDefaultTxPoolConfig() {
  static const DeprecatedTxPoolConfig cfg{
      .Disable = false,
      .Locals = {},
      .NoLocals = false,
      .PriceLimit = 1,
      .PriceBump = 10,
      .AccountSlots = 16,
      .GlobalSlots = 10'000,
      .AccountQueue = 64,
      .GlobalQueue = 30'000,
      .GlobalBaseFeeQueue = 30'000,
      .Lifetime = 3h,
      .StartOnInit = false,
      .TracedSenders = {},
      .CommitEvery = {},
  };
  return cfg;
}

const gaspricecfg::Config& FullNodeGPO() {
  static const gaspricecfg::Config cfg = [] {
    return withPriceLimits({.Blocks = 20,
                            .Percentile = 60,
                            .MaxHeaderHistory = 0,
                            .MaxBlockHistory = 0,
                            .Default = std::make_shared<const math::BigInt>(0),
                            .MaxPrice = nullptr,
                            .IgnorePrice = nullptr});
  }();
  return cfg;
}

const gaspricecfg::Config& LightClientGPO() {
  // Default stays null here, meaning unset, whereas the full node's record holds a real 0; code
  // that reads Default has to allow for both.
  static const gaspricecfg::Config cfg = withPriceLimits({.Blocks = 2,
                                                          .Percentile = 60,
                                                          .MaxHeaderHistory = 300,
                                                          .MaxBlockHistory = 5,
                                                          .Default = nullptr,
                                                          .MaxPrice = nullptr,
                                                          .IgnorePrice = nullptr});
  return cfg;
}

const Config& Defaults() {
  // The language runs this initializer once even if several threads arrive together; the others
  // wait for it to finish.
  static const Config cfg = [] {
    gaspricecfg::init();
    const gaspricecfg::Config& gpo = FullNodeGPO();
    (void)LightClientGPO();
    // One reading of the machine for both worker counts.
    const std::uint64_t memory = mmap::TotalMemory();
    const int cpus = estimate::UsableProcessors();
    const std::uint64_t perWorker = estimate::ReconstituteState.Bytes();
    // The sub-records are copied into c, so it stands apart from the statics they came from,
    // though copied BigPtr members still share their integers. For 16 GiB and 8 processors at 512
    // MiB per worker, ReconWorkerCount is 7 and ExecWorkerCount is 7 / 2 = 3.
    Config c{
        .NetworkID = 1,
        .Sync = {.ExecWorkerCount = estimate::workersHalf(memory, cpus, perWorker),
                 .ReconWorkerCount = estimate::workers(memory, cpus, perWorker)},
        .Prune = ethdb::prune::DefaultMode(),
        .Ethash = {.CachesInMem = 2, .DatasetDir = {}},
        .Miner = {.GasLimit = 30'000'000,
                  .GasPrice = std::make_shared<const math::BigInt>(1'000'000'000),
                  .Recommit = 3s},
        .DeprecatedTxPool = DeprecatedDefaultTxPoolConfig(),
        .TxPool = txpool::txpoolcfg::DefaultConfig(),
        .GPO = gpo,
        .RPCGasCap = 50'000'000,
        .RPCTxFeeCap = 1.0,
    };
    c.Ethash.DatasetDir = ethashDirFromEnv();
    return c;
  }();
  return cfg;
}

void init() { (void)Defaults(); }

}  // namespace ostrim::eth::ethconfig
