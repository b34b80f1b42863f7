#pragma once
// The node's command-line flags. Many defaults are copies of the node's default configuration,
// of the transaction pool's defaults and of facts about the machine, written once by init().
// The node's commands register these records; the diagnostics client registers none of them.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flag.h"
#include "cmd/utils/flag_types.h"
#include "common/math/bigint.h"

namespace ostrim::cmd::utils {

struct NodeFlags {
  cli::StringFlag DataDirFlag;
  Uint64Flag NetworkIdFlag;
  IntFlag EthashCachesInMemoryFlag;
  cli::StringFlag EthashDatasetDirFlag;
  cli::BoolFlag TxPoolGossipDisableFlag;
  Uint64Flag TxPoolPriceLimitFlag;
  Uint64Flag TxPoolPriceBumpFlag;
  Uint64Flag TxPoolBlobPriceBumpFlag;
  Uint64Flag TxPoolAccountSlotsFlag;
  Uint64Flag TxPoolBlobSlotsFlag;
  Uint64Flag TxPoolTotalBlobPoolLimit;
  Uint64Flag TxPoolGlobalSlotsFlag;
  Uint64Flag TxPoolGlobalBaseFeeSlotsFlag;
  Uint64Flag TxPoolAccountQueueFlag;
  Uint64Flag TxPoolGlobalQueueFlag;
  DurationFlag TxPoolLifetimeFlag;
  DurationFlag TxPoolCommitEveryFlag;
  Uint64Flag MinerGasLimitFlag;
  BigFlag MinerGasPriceFlag;  // shares the node default's big integer
  DurationFlag MinerRecommitIntervalFlag;
  Uint64Flag RPCGlobalGasCapFlag;
  Float64Flag RPCGlobalTxFeeCapFlag;
  cli::BoolFlag GraphQLEnabledFlag;
  cli::StringFlag HTTPVirtualHostsFlag;
  cli::StringFlag AuthRpcVirtualHostsFlag;
  IntFlag DBReadConcurrencyFlag;
  IntFlag MaxPeersFlag;
  IntFlag MaxPendingPeersFlag;
  IntFlag GpoBlocksFlag;
  IntFlag GpoPercentileFlag;
  IntFlag GpoMaxGasPriceFlag;
  cli::StringFlag MetricsHTTPFlag;
  IntFlag MetricsPortFlag;
  cli::StringFlag DbSizeLimitFlag;
  cli::StringFlag TarnwickVerbosityFlag;

  cli::BoolFlag SnapKeepBlocksFlag;
  cli::BoolFlag SnapStopFlag;
  DurationFlag RpcSlowFlag;
  IntFlag ListenPortFlag;
};

// The flags with their start-up defaults; built on first use (by init() at start-up).
const NodeFlags& Flags();

// RPC methods that the slow-request log leaves out, in the order the rpc.slow usage lists them.
const std::vector<std::string>& SlowLogBlackList();

// A copy of the node's default protocol versions (68, 67).
const std::vector<unsigned>& DefaultProtocolVersions();
// The listen port's default, then the four ports after it.
const std::vector<std::int64_t>& DefaultPorts();
// The HTTP methods the node's HTTP servers accept.
const std::vector<std::string>& HTTPMethods();
const std::vector<std::string>& EmptyStringList();

// min(max(usableProcessors * 64, 10), 9000).
std::int64_t dbReadConcurrency(std::int64_t usableProcessors);
// The low 64 bits of the magnitude, negated when the price is negative; 0 for none.
std::int64_t bigToInt64(const math::BigInt* price);

// Writes the defaults, after the node's configuration packages (eth/ethconfig, node/nodecfg,
// txpool/txpoolcfg) and common/paths have started. Idempotent.
void init();

}  // namespace ostrim::cmd::utils
