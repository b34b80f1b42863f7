/*
 * Gathers the defaults of the node's command-line flags into one record, taken from the
 * configuration records of the eth, txpool and node packages or from constants here. The record is
 * built on the first call of its accessor and shared unchanged afterwards; the lists beside it
 * work the same way. The list of ports takes its first entry from the finished record, so asking
 * for it builds the record as well. Running init beforehand is not required: it brings this work
 * forward.
 */
#include "cmd/utils/flags.h"

#include <algorithm>

#include "common/paths/paths.h"
#include "eth/ethconfig/estimate/processors.h"
#include "eth/ethconfig/ethconfig.h"
#include "node/nodecfg/config.h"
#include "txpool/txpoolcfg/txpoolcfg.h"

namespace ostrim::cmd::utils {
namespace {

using namespace std::chrono_literals;

// Defaults of the node's services that its configuration record does not carry.
constexpr std::int64_t kDefaultMaxPeers = 100;
constexpr std::int64_t kDefaultMaxPendingPeers = 1000;
constexpr bool kDefaultGraphQLEnabled = false;
constexpr std::string_view kDefaultMetricsAddr = "0.0.0.0";
constexpr std::int64_t kDefaultMetricsPort = 6060;
constexpr std::int64_t kDefaultListenPort = 30303;

// The separator goes before each part but the first: {"a", "b"} with "," gives "a,b", and an empty
// list gives empty text.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Unlike the helper of the same name in flag_types.cpp, this one leaves validate at the framework
// type's default. Both live in unnamed namespaces, so the names do not clash.
cli::StringFlag stringFlag(std::string name, std::string usage, std::string value) {
  return cli::StringFlag{.name = std::move(name), .usage = std::move(usage),
                         .value = std::move(value)};
}

cli::BoolFlag boolFlag(std::string name, std::string usage, bool value) {
  return cli::BoolFlag{.name = std::move(name), .usage = std::move(usage), .value = value};
}

// Must not call Flags(), directly or through a helper: this runs while that function's static is
// being initialised, and re-entering it is undefined behaviour. C++ requires the named members
// below to follow the order in which NodeFlags declares them, so a new flag goes at the matching
// place in both.
NodeFlags build() {
  // Both calls must stay ahead of the reads below, which take values out of these packages'
  // default records.
  eth::ethconfig::init();
  node::nodecfg::init();
  // From here on a plain eth is this record, while eth:: still names the namespace, because lookup
  // before :: passes over variables. The same holds for node below.
  const eth::ethconfig::Config& eth = eth::ethconfig::Defaults();
  // The txpool flags draw on two records. Price limit, account and global slots and queues, base
  // fee slots and lifetime come from this one; gossip, price bumps, blob limits and the commit
  // interval come from pool. A default changed in the other record leaves its flag as it was.
  const eth::ethconfig::DeprecatedTxPoolConfig& oldPool = eth.DeprecatedTxPool;
  const txpool::txpoolcfg::Config& pool = txpool::txpoolcfg::DefaultConfig();
  const node::nodecfg::Config& node = node::nodecfg::defaultNodeConfig();
  // Used for both http.vhosts and authrpc.vhosts, so the two share one default; each flag gets its
  // own copy of the text.
  const std::string vhosts = join(node.HTTPVirtualHosts, ",");

  // Members are initialised in declaration order, which is the order the defaults are written.
  return NodeFlags{
      .DataDirFlag = stringFlag("datadir", "Data directory for the databases",
                                common::paths::DefaultDataDir()),
      .NetworkIdFlag = makeUint64Flag(
          "networkid",
          "Explicitly set network id (integer)(For testnets: use --chain <testnet_name> instead)",
          eth.NetworkID),
      .EthashCachesInMemoryFlag = makeIntFlag(
          "ethash.cachesinmem", "Number of recent ethash caches to keep in memory (16MB each)",
          eth.Ethash.CachesInMem),
      .EthashDatasetDirFlag = stringFlag("ethash.dagdir", "Directory to store the ethash mining DAGs",
                                         eth.Ethash.DatasetDir),
      .TxPoolGossipDisableFlag = boolFlag(
          "txpool.gossip.disable",
          "Disabling p2p gossip of txs. Any txs received by p2p - will be dropped. Some networks "
          "like 'Optimism execution engine'/'Optimistic Rollup' - using it to protect against MEV "
          "attacks",
          pool.NoGossip),
      .TxPoolPriceLimitFlag = makeUint64Flag(
          "txpool.pricelimit",
          "Minimum gas price (fee cap) limit to enforce for acceptance into the pool",
          oldPool.PriceLimit),
      .TxPoolPriceBumpFlag = makeUint64Flag(
          "txpool.pricebump", "Price bump percentage to replace an already existing transaction",
          pool.PriceBump),
      .TxPoolBlobPriceBumpFlag = makeUint64Flag(
          "txpool.blobpricebump",
          "Price bump percentage to replace existing (type-3) blob transaction",
          pool.BlobPriceBump),
      .TxPoolAccountSlotsFlag = makeUint64Flag(
          "txpool.accountslots",
          "Minimum number of executable transaction slots guaranteed per account",
          oldPool.AccountSlots),
      .TxPoolBlobSlotsFlag = makeUint64Flag(
          "txpool.blobslots", "Max allowed total number of blobs (within type-3 txs) per account",
          pool.BlobSlots),
      .TxPoolTotalBlobPoolLimit = makeUint64Flag(
          "txpool.totalblobpoollimit",
          "Total limit of number of all blobs in txs within the txpool", pool.TotalBlobPoolLimit),
      .TxPoolGlobalSlotsFlag = makeUint64Flag(
          "txpool.globalslots", "Maximum number of executable transaction slots for all accounts",
          oldPool.GlobalSlots),
      .TxPoolGlobalBaseFeeSlotsFlag = makeUint64Flag(
          "txpool.globalbasefeeslots",
          "Maximum number of non-executable transactions where only not enough baseFee",
          oldPool.GlobalBaseFeeQueue),
      .TxPoolAccountQueueFlag = makeUint64Flag(
          "txpool.accountqueue",
          "Maximum number of non-executable transaction slots permitted per account",
          oldPool.AccountQueue),
      .TxPoolGlobalQueueFlag = makeUint64Flag(
          "txpool.globalqueue",
          "Maximum number of non-executable transaction slots for all accounts",
          oldPool.GlobalQueue),
      .TxPoolLifetimeFlag = makeDurationFlag(
          "txpool.lifetime", "Maximum amount of time non-executable transaction are queued",
          oldPool.Lifetime),
      .TxPoolCommitEveryFlag = makeDurationFlag(
          "txpool.commit.every", "How often transactions should be committed to the storage",
          pool.CommitEvery),
      .MinerGasLimitFlag = makeUint64Flag("miner.gaslimit", "Target gas limit for mined blocks",
                                          eth.Miner.GasLimit),
      .MinerGasPriceFlag = makeBigFlag("miner.gasprice",
                                       "Minimum gas price for mining a transaction",
                                       eth.Miner.GasPrice),
      .MinerRecommitIntervalFlag = makeDurationFlag(
          "miner.recommit", "Time interval to recreate the block being mined", eth.Miner.Recommit),
      .RPCGlobalGasCapFlag = makeUint64Flag(
          "rpc.gascap", "Sets a cap on gas that can be used in eth_call/estimateGas (0=infinite)",
          eth.RPCGasCap),
      .RPCGlobalTxFeeCapFlag = makeFloat64Flag(
          "rpc.txfeecap",
          "Sets a cap on transaction fee (in ether) that can be sent via the RPC APIs (0 = no cap)",
          eth.RPCTxFeeCap),
      .GraphQLEnabledFlag = boolFlag("graphql", "Enable the graphql endpoint",
                                     kDefaultGraphQLEnabled),
      .HTTPVirtualHostsFlag = stringFlag(
          "http.vhosts",
          "Comma separated list of virtual hostnames from which to accept requests (server "
          "enforced). Accepts 'any' or '*' as wildcard.",
          vhosts),
      .AuthRpcVirtualHostsFlag = stringFlag(
          "authrpc.vhosts",
          "Comma separated list of virtual hostnames from which to accept Engine API requests "
          "(server enforced). Accepts 'any' or '*' as wildcard.",
          vhosts),
      .DBReadConcurrencyFlag = makeIntFlag(
          "db.read.concurrency",
          "Limits the number of parallel database reads. Default: 64 per processor the process "
          "may use (or per CPU), from 10 to 9000",
          dbReadConcurrency(eth::ethconfig::estimate::UsableProcessors())),
      .MaxPeersFlag = makeIntFlag("maxpeers",
                                  "Maximum number of network peers (network disabled if set to 0)",
                                  kDefaultMaxPeers),
      .MaxPendingPeersFlag = makeIntFlag(
          "maxpendpeers", "Maximum number of TCP connections pending to become connected peers",
          kDefaultMaxPendingPeers),
      .GpoBlocksFlag = makeIntFlag("gpo.blocks", "Number of recent blocks to check for gas prices",
                                   eth.GPO.Blocks),
      .GpoPercentileFlag = makeIntFlag(
          "gpo.percentile",
          "Suggested gas price is the given percentile of a set of recent transaction gas prices",
          eth.GPO.Percentile),
      .GpoMaxGasPriceFlag = makeIntFlag("gpo.maxprice",
                                        "Maximum gas price will be recommended by gpo",
                                        bigToInt64(eth.GPO.MaxPrice.get())),
      .MetricsHTTPFlag = stringFlag("metrics.addr",
                                    "Enable stand-alone metrics HTTP server listening interface",
                                    std::string(kDefaultMetricsAddr)),
      .MetricsPortFlag = makeIntFlag("metrics.port", "Metrics HTTP server listening port",
                                     kDefaultMetricsPort),
      .DbSizeLimitFlag = makeByteSizeFlag(
          "db.size.limit",
          "Runtime limit of chaindata db size. You can change value of this flag at any time.",
          common::datasize::ByteSize(12 * common::datasize::TB.Bytes())),
      .TarnwickVerbosityFlag = stringFlag("tarnwick.verbosity",
                                          "Set the log level for Tarnwick console logs", "info"),
      .SnapKeepBlocksFlag = boolFlag(std::string(eth::ethconfig::FlagSnapKeepBlocks),
                                     "Keep ancient blocks in db (useful for debug)", false),
      .SnapStopFlag = boolFlag(
          std::string(eth::ethconfig::FlagSnapStop),
          "Workaround to stop producing new snapshots, if you meet some snapshots-related "
          "critical bug. It will stop move historical data from DB to new immutable snapshots. "
          "DB will grow and may slightly slow-down - and removing this flag in future will not "
          "fix this effect (db size will not greatly reduce).",
          false),
      .RpcSlowFlag = makeDurationFlag(
          "rpc.slow",
          "Print in logs RPC requests slower than given threshold: 100ms, 1s, 1m. Exluded "
          "methods: " +
              join(SlowLogBlackList(), ","),
          0s),
      .ListenPortFlag = makeIntFlag("port", "Network listening port", kDefaultListenPort),
  };
}

}  // namespace

// Allows 64 reads per processor, held between 10 and 9000: 4 processors give 256, while 141 give
// 9024 and so 9000. One processor already gives 64, so the lower bound matters just for a count of
// zero or less. The help text of db.read.concurrency states the same numbers and must change with
// them.
std::int64_t dbReadConcurrency(std::int64_t usableProcessors) {
  std::int64_t v = usableProcessors * 64;
  if (v <= 10) v = 10;
  if (v > 9000) v = 9000;
  return v;
}

// Serves gpo.maxprice, an integer flag whose default is held as a big integer. Null becomes 0. The
// pointer is only read, so ownership stays with the caller.
std::int64_t bigToInt64(const math::BigInt* price) {
  if (price == nullptr) return 0;
  const auto low = static_cast<std::int64_t>(price->Uint64());
  // The sign is put back by subtracting from zero in unsigned arithmetic: a low of 5 with a
  // negative sign gives -5. Negating the signed value instead would overflow for the smallest
  // int64.
  return price->Sign() < 0 ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(low)) : low;
}

// The language makes concurrent first callers wait for the one build. The reference stays good
// until static objects are destroyed at exit.
const NodeFlags& Flags() {
  static const NodeFlags flags = build();
  return flags;
}

// The help text of rpc.slow is made from this list, so a method added here shows up there too.
// That happens while the flags are being built, so this function must not use Flags().
const std::vector<std::string>& SlowLogBlackList() {
  static const std::vector<std::string> methods{
      "eth_getBlock",           "eth_getBlockByNumber",     "eth_getBlockByHash",
      "eth_blockNumber",        "ostrim_blockNumber",       "ostrim_getHeaderByNumber",
      "ostrim_getHeaderByHash", "ostrim_getBlockByTimestamp", "eth_call",
  };
  return methods;
}

// Holds a copy, so later changes to the node's default configuration do not reach it. It runs
// nodecfg::init itself and so does not depend on Flags() having been called; that init must
// therefore bear being run more than once.
const std::vector<unsigned>& DefaultProtocolVersions() {
  static const std::vector<unsigned> v = [] {
    node::nodecfg::init();
    return node::nodecfg::defaultNodeConfig().P2P.ProtocolVersion;
  }();
  return v;
}

const std::vector<std::int64_t>& DefaultPorts() {
  static const std::vector<std::int64_t> v = [] {
    // Just the first port follows the flag's default; the other four are fixed. With 30303 the
    // list runs from 30303 to 30307, but another default would move the first entry alone.
    const std::int64_t first = Flags().ListenPortFlag.value;
    return std::vector<std::int64_t>{first, 30304, 30305, 30306, 30307};
  }();
  return v;
}

const std::vector<std::string>& HTTPMethods() {
  static const std::vector<std::string> v{"GET", "POST", "PUT", "DELETE", "OPTIONS"};
  return v;
}

// A lasting empty list, for callers that need a reference that outlives the call.
const std::vector<std::string>& EmptyStringList() {
  static const std::vector<std::string> v;
  return v;
}

// The slow-log list is filled along the way, by Flags(). A second call finds the statics built and
// does nothing more.
void init() {
  (void)Flags();
  (void)DefaultProtocolVersions();
  (void)DefaultPorts();
  (void)HTTPMethods();
  (void)EmptyStringList();
}

}  // namespace ostrim::cmd::utils
