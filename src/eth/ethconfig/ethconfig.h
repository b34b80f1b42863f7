#pragma once
// The node's default configuration: the values a node starts with when neither its flags nor a
// configuration file say otherwise.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/math/bigint.h"
#include "eth/gasprice/gaspricecfg/gaspricecfg.h"
#include "ethdb/prune/prune.h"
#include "txpool/txpoolcfg/txpoolcfg.h"

namespace ostrim::eth::ethconfig {

using Duration = std::chrono::nanoseconds;
using gasprice::gaspricecfg::BigPtr;

// Names of the snapshot flags.
inline constexpr std::string_view FlagSnapKeepBlocks = "snap.keepblocks";
inline constexpr std::string_view FlagSnapStop = "snap.stop";

// The pool settings of older configuration files.
struct DeprecatedTxPoolConfig {
  bool Disable = false;
  std::vector<std::string> Locals;  // addresses, as text
  bool NoLocals = false;
  std::uint64_t PriceLimit = 0;
  std::uint64_t PriceBump = 0;
  std::uint64_t AccountSlots = 0;
  std::uint64_t GlobalSlots = 0;
  std::uint64_t AccountQueue = 0;
  std::uint64_t GlobalQueue = 0;
  std::uint64_t GlobalBaseFeeQueue = 0;
  Duration Lifetime{};
  bool StartOnInit = false;
  std::vector<std::string> TracedSenders;
  Duration CommitEvery{};
};

const DeprecatedTxPoolConfig& DeprecatedDefaultTxPoolConfig();

struct EthashConfig {
  int CachesInMem = 0;
  std::string DatasetDir;
};

struct MinerConfig {
  std::uint64_t GasLimit = 0;
  BigPtr GasPrice;
  Duration Recommit{};
};

struct SyncConfig {
  int ExecWorkerCount = 0;
  int ReconWorkerCount = 0;
};

struct Config {
  std::uint64_t NetworkID = 0;
  SyncConfig Sync;
  ethdb::prune::Mode Prune;
  EthashConfig Ethash;
  MinerConfig Miner;
  DeprecatedTxPoolConfig DeprecatedTxPool;
  txpool::txpoolcfg::Config TxPool;
  gasprice::gaspricecfg::Config GPO;
  std::uint64_t RPCGasCap = 0;  // gas of eth_call and eth_estimateGas; 0 for no cap
  double RPCTxFeeCap = 0;       // ether; 0 for no cap
};

// The oracle settings of a full node and of a light client.
const gasprice::gaspricecfg::Config& FullNodeGPO();
const gasprice::gaspricecfg::Config& LightClientGPO();

// The node's defaults; built on first use (by init() at start-up).
const Config& Defaults();

// Where ethash keeps its mining datasets: $XDG_DATA_HOME/ostrim-ethash when XDG_DATA_HOME is set
// and not empty, else <home>/.local/share/ostrim-ethash (a relative path when home is empty).
std::string ethashDatasetDir(std::string_view home, std::string_view xdgDataHome);
// HOME, else the current user's home directory from the user database, else empty.
std::string homeDir();

// Builds the oracle records and the defaults, after gaspricecfg::init(). Idempotent.
void init();

}  // namespace ostrim::eth::ethconfig
