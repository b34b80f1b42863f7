/*
 * Pins the command line flags of the node: names, default texts, typed defaults, usage texts and
 * the checks run on values users give. Most tests read the shared set returned by Flags() and
 * compare it with literals or with the node defaults. The read concurrency default depends on the
 * processors the process may run on, so it is compared with the live affinity set and, in a child
 * process, with a set cut down to one processor.
 */
#include "cmd/utils/flags.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <variant>

#include "common/paths/paths.h"
#include "eth/ethconfig/ethconfig.h"

namespace ostrim::cmd::utils {
namespace {

using namespace std::chrono_literals;

// Counts the processors the calling thread may run on, which can be fewer than the machine has.
// The set is cleared first, so a failed call is reported and leaves a count of 0.
int affinityCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  return CPU_COUNT(&set);
}

TEST(DbReadConcurrency, SixtyFourPerProcessorWithinBounds) {
  struct Case {
    std::int64_t processors, want;
  };
  // 140 processors give 140 * 64 = 8960, still below the cap; 141 would give 9024 and is held at
  // 9000. Zero processors give the floor of 10.
  const Case cases[] = {{0, 10}, {1, 64}, {2, 128}, {140, 8960}, {141, 9000}, {200, 9000}};
  for (const Case& c : cases) EXPECT_EQ(dbReadConcurrency(c.processors), c.want) << c.processors;
}

TEST(Flags, DbReadConcurrencyFollowsTheAffinitySet) {
  init();
  // The typed value and the flag's text are separate fields, so both are compared with the same
  // computed number.
  EXPECT_EQ(Flags().DBReadConcurrencyFlag.value, dbReadConcurrency(affinityCount()));
  EXPECT_EQ(Flags().DBReadConcurrencyFlag.flag.value,
            std::to_string(dbReadConcurrency(affinityCount())));
}

TEST(FlagsDeathTest, DbReadConcurrencyOnOneProcessor) {
  // The threadsafe style runs the test binary again for the child, so init() there starts in a
  // fresh process and sees the reduced affinity set. The reduction ends with the child and does
  // not reach the other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        cpu_set_t one;
        CPU_ZERO(&one);
        cpu_set_t all;
        sched_getaffinity(0, sizeof all, &all);
        for (int i = 0; i < CPU_SETSIZE; ++i) {
          // Picks the first processor that is already allowed. A fixed choice such as processor 0
          // could lie outside the set this process was given, and the affinity call would then be
          // refused.
          if (CPU_ISSET(i, &all)) {
            CPU_SET(i, &one);
            break;
          }
        }
        sched_setaffinity(0, sizeof one, &one);
        init();
        std::fprintf(stderr, "%lld", static_cast<long long>(Flags().DBReadConcurrencyFlag.value));
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^64$");
}

// The name and default text of every flag, in the order start-up writes them.
TEST(Flags, NamesAndDefaults) {
  const NodeFlags& f = Flags();
  // The local variable shares its name with the namespace. This compiles because a name followed
  // by :: is looked up only among namespaces and types, so the variable is passed over.
  const eth::ethconfig::Config& eth = eth::ethconfig::Defaults();
  // Pointers to the flags are stored, not copies, so the loop reads the flags themselves. Typed
  // flags are entered through their inner StringFlag, which carries the name and default text.
  // Durations appear as durationString writes them, such as "3h0m0s", and the fee cap of 1.0
  // appears as "1".
  const std::vector<std::pair<const cli::StringFlag*, std::pair<std::string, std::string>>> strings =
      {
          {&f.DataDirFlag, {"datadir", common::paths::DefaultDataDir()}},
          {&f.NetworkIdFlag.flag, {"networkid", "1"}},
          {&f.EthashCachesInMemoryFlag.flag, {"ethash.cachesinmem", "2"}},
          {&f.EthashDatasetDirFlag, {"ethash.dagdir", eth.Ethash.DatasetDir}},
          {&f.TxPoolPriceLimitFlag.flag, {"txpool.pricelimit", "1"}},
          {&f.TxPoolPriceBumpFlag.flag, {"txpool.pricebump", "10"}},
          {&f.TxPoolBlobPriceBumpFlag.flag, {"txpool.blobpricebump", "100"}},
          {&f.TxPoolAccountSlotsFlag.flag, {"txpool.accountslots", "16"}},
          {&f.TxPoolBlobSlotsFlag.flag, {"txpool.blobslots", "48"}},
          {&f.TxPoolTotalBlobPoolLimit.flag, {"txpool.totalblobpoollimit", "480"}},
          {&f.TxPoolGlobalSlotsFlag.flag, {"txpool.globalslots", "10000"}},
          {&f.TxPoolGlobalBaseFeeSlotsFlag.flag, {"txpool.globalbasefeeslots", "30000"}},
          {&f.TxPoolAccountQueueFlag.flag, {"txpool.accountqueue", "64"}},
          {&f.TxPoolGlobalQueueFlag.flag, {"txpool.globalqueue", "30000"}},
          {&f.TxPoolLifetimeFlag.flag, {"txpool.lifetime", "3h0m0s"}},
          {&f.TxPoolCommitEveryFlag.flag, {"txpool.commit.every", "15s"}},
          {&f.MinerGasLimitFlag.flag, {"miner.gaslimit", "30000000"}},
          {&f.MinerGasPriceFlag.flag, {"miner.gasprice", "1000000000"}},
          {&f.MinerRecommitIntervalFlag.flag, {"miner.recommit", "3s"}},
          {&f.RPCGlobalGasCapFlag.flag, {"rpc.gascap", "50000000"}},
          {&f.RPCGlobalTxFeeCapFlag.flag, {"rpc.txfeecap", "1"}},
          {&f.HTTPVirtualHostsFlag, {"http.vhosts", "localhost"}},
          {&f.AuthRpcVirtualHostsFlag, {"authrpc.vhosts", "localhost"}},
          {&f.MaxPeersFlag.flag, {"maxpeers", "100"}},
          {&f.MaxPendingPeersFlag.flag, {"maxpendpeers", "1000"}},
          {&f.GpoBlocksFlag.flag, {"gpo.blocks", "20"}},
          {&f.GpoPercentileFlag.flag, {"gpo.percentile", "60"}},
          {&f.GpoMaxGasPriceFlag.flag, {"gpo.maxprice", "500000000000"}},
          {&f.MetricsHTTPFlag, {"metrics.addr", "0.0.0.0"}},
          {&f.MetricsPortFlag.flag, {"metrics.port", "6060"}},
          {&f.DbSizeLimitFlag, {"db.size.limit", "12TB"}},
          {&f.TarnwickVerbosityFlag, {"tarnwick.verbosity", "info"}},
          {&f.RpcSlowFlag.flag, {"rpc.slow", "0s"}},
          {&f.ListenPortFlag.flag, {"port", "30303"}},
      };
  for (const auto& [flag, want] : strings) {
    EXPECT_EQ(flag->name, want.first);
    EXPECT_EQ(flag->value, want.second) << want.first;
  }
  // Boolean flags have no default text; all four must start as false.
  const std::vector<std::pair<const cli::BoolFlag*, std::string>> bools = {
      {&f.TxPoolGossipDisableFlag, "txpool.gossip.disable"},
      {&f.GraphQLEnabledFlag, "graphql"},
      {&f.SnapKeepBlocksFlag, "snap.keepblocks"},
      {&f.SnapStopFlag, "snap.stop"},
  };
  for (const auto& [flag, name] : bools) {
    EXPECT_EQ(flag->name, name);
    EXPECT_FALSE(flag->value) << name;
  }
}

// Compares the parsed side of the typed flags. NamesAndDefaults covers their texts, so a default
// changed in only one of the two forms is caught by one of these tests.
TEST(Flags, TypedDefaults) {
  const NodeFlags& f = Flags();
  const eth::ethconfig::Config& eth = eth::ethconfig::Defaults();
  EXPECT_EQ(f.NetworkIdFlag.value, 1u);
  EXPECT_EQ(f.TxPoolLifetimeFlag.value, 3h);
  EXPECT_EQ(f.TxPoolCommitEveryFlag.value, 15s);
  EXPECT_EQ(f.MinerRecommitIntervalFlag.value, 3s);
  // An exact comparison works here because 1.0 has an exact binary floating point form.
  EXPECT_EQ(f.RPCGlobalTxFeeCapFlag.value, 1.0);
  EXPECT_EQ(f.GpoMaxGasPriceFlag.value, 500'000'000'000);
  // The flag refers to the node default's own price.
  EXPECT_EQ(f.MinerGasPriceFlag.value.get(), eth.Miner.GasPrice.get());
}

TEST(Flags, Usages) {
  const NodeFlags& f = Flags();
  EXPECT_EQ(f.RpcSlowFlag.usage(),
            "Print in logs RPC requests slower than given threshold: 100ms, 1s, 1m. Exluded "
            "methods: eth_getBlock,eth_getBlockByNumber,eth_getBlockByHash,eth_blockNumber,"
            "ostrim_blockNumber,ostrim_getHeaderByNumber,ostrim_getHeaderByHash,"
            "ostrim_getBlockByTimestamp,eth_call");
  EXPECT_EQ(f.SnapKeepBlocksFlag.usage, "Keep ancient blocks in db (useful for debug)");
  EXPECT_EQ(f.NetworkIdFlag.usage(),
            "Explicitly set network id (integer)(For testnets: use --chain <testnet_name> instead)");
  EXPECT_EQ(f.DbSizeLimitFlag.usage,
            "Runtime limit of chaindata db size. You can change value of this flag at any time.");
  // Only the two ends of this long text are pinned, so its middle can be reworded without touching
  // the test.
  EXPECT_TRUE(f.SnapStopFlag.usage.starts_with("Workaround to stop producing new snapshots"));
  EXPECT_TRUE(f.SnapStopFlag.usage.ends_with("(db size will not greatly reduce)."));
}

// Runs the validate function of a flag on texts as a user would type them. A false Error means the
// value was accepted.
TEST(Flags, ValuesGivenByUsersAreChecked) {
  const NodeFlags& f = Flags();
  struct Case {
    // Holds a reference to the flag inside the shared set, so the table does not copy flags.
    const cli::StringFlag& flag;
    const char* value;
    const char* err;  // nullptr: accepted
  };
  // The accepted range follows the type of the flag: "-1" fails for the unsigned network id but
  // passes for maxpeers. Well-formed numbers past the limit, 2^64 for the first and 2^63 for the
  // second, give "value out of range" instead of "parse error". The gas price also takes a
  // hexadecimal text: 0x77359400 is 2000000000. Duration and size flags pass on the message of
  // their own parser.
  const Case cases[] = {
      {f.NetworkIdFlag.flag, "137", nullptr},
      {f.NetworkIdFlag.flag, "abc", "parse error"},
      {f.NetworkIdFlag.flag, "-1", "parse error"},
      {f.NetworkIdFlag.flag, "", "parse error"},
      {f.NetworkIdFlag.flag, "18446744073709551616", "value out of range"},
      {f.MaxPeersFlag.flag, "-1", nullptr},
      {f.MaxPeersFlag.flag, "9223372036854775808", "value out of range"},
      {f.RPCGlobalTxFeeCapFlag.flag, "0.5", nullptr},
      {f.RPCGlobalTxFeeCapFlag.flag, "1e999", "value out of range"},
      {f.RPCGlobalTxFeeCapFlag.flag, "one", "parse error"},
      {f.TxPoolLifetimeFlag.flag, "90m", nullptr},
      {f.TxPoolLifetimeFlag.flag, "90", R"(time: missing unit in duration "90")"},
      {f.MinerGasPriceFlag.flag, "2000000000", nullptr},
      {f.MinerGasPriceFlag.flag, "0x77359400", nullptr},
      {f.MinerGasPriceFlag.flag, "2 gwei", "parse error"},
      {f.DbSizeLimitFlag, "2TB", nullptr},
      {f.DbSizeLimitFlag, "2XB", R"(invalid byte size "2XB": unknown unit "XB")"},
  };
  for (const Case& c : cases) {
    // A flag with no validate function must stop the test here, before the call below.
    ASSERT_TRUE(c.flag.validate) << c.flag.name;
    const Error err = c.flag.validate(c.value);
    // The error is tested before its text, so a value accepted by mistake is reported as such and
    // not as a wrong message.
    if (c.err) {
      ASSERT_TRUE(err) << c.flag.name << " " << c.value;
      EXPECT_EQ(err.message(), c.err) << c.flag.name << " " << c.value;
    } else {
      EXPECT_FALSE(err) << c.flag.name << " " << c.value << ": " << err.message();
    }
  }
}

// The order of the entries is part of the check, since vectors compare element by element.
TEST(Flags, Lists) {
  init();
  EXPECT_EQ(DefaultProtocolVersions(), (std::vector<unsigned>{68, 67}));
  EXPECT_EQ(DefaultPorts(), (std::vector<std::int64_t>{30303, 30304, 30305, 30306, 30307}));
  EXPECT_EQ(HTTPMethods(), (std::vector<std::string>{"GET", "POST", "PUT", "DELETE", "OPTIONS"}));
  EXPECT_TRUE(EmptyStringList().empty());
}

// Narrows a big integer to 64 bits without failing: the low 64 bits of the magnitude are taken,
// then the sign is applied.
TEST(BigToInt64, LowBitsOfTheMagnitudeWithTheSign) {
  // A null pointer counts as zero.
  EXPECT_EQ(bigToInt64(nullptr), 0);
  struct Case {
    const char* decimal;
    std::int64_t want;
  };
  // 2^64 + 7 loses its upper part and leaves 7, and its negative leaves -7. 2^63 fits in the low
  // 64 bits, but read as a signed number that pattern is INT64_MIN.
  const Case cases[] = {
      {"500000000000", 500'000'000'000},
      {"-5", -5},
      {"18446744073709551623", 7},  // 2^64 + 7
      {"-18446744073709551623", -7},
      {"9223372036854775808", INT64_MIN},
  };
  for (const Case& c : cases) {
    // The result is dereferenced unchecked, so each text in the table has to be a valid decimal
    // number.
    const math::BigInt v = *math::BigInt::FromString(c.decimal, 10);
    EXPECT_EQ(bigToInt64(&v), c.want) << c.decimal;
  }
}

}  // namespace
}  // namespace ostrim::cmd::utils
