/*
 * Checks the node's default settings and the helpers that compute them. The dataset directory
 * comes from the environment, the worker counts from the machine and the gas price limits from
 * gaspricecfg, so init has to run before the defaults are read. Tests that change the environment
 * either restore it or run in a child process.
 */
#include "eth/ethconfig/ethconfig.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "eth/ethconfig/estimate/estimate.h"
#include "eth/ethconfig/estimate/processors.h"
#include "eth/gasprice/gaspricecfg/gaspricecfg.h"

namespace ostrim::eth::ethconfig {
namespace {

using namespace std::chrono_literals;
namespace gaspricecfg = gasprice::gaspricecfg;

// A non-empty data directory wins over the home directory, and a trailing slash is not doubled.
// With both empty the result is a relative path.
TEST(EthashDatasetDir, FromXdgDataHomeOrHome) {
  struct Case {
    const char* home;
    const char* xdg;
    const char* want;
  };
  const Case cases[] = {
      {"/home/u", "/data", "/data/ostrim-ethash"},
      {"", "/data/", "/data/ostrim-ethash"},
      {"/home/u", "", "/home/u/.local/share/ostrim-ethash"},
      {"/home/u/", "", "/home/u/.local/share/ostrim-ethash"},
      {"", "", ".local/share/ostrim-ethash"},
  };
  for (const Case& c : cases) EXPECT_EQ(ethashDatasetDir(c.home, c.xdg), c.want);
}

TEST(HomeDir, PrefersHome) {
  const char* saved = std::getenv("HOME");
  // The text is copied because setenv may invalidate the pointer from getenv. Afterwards the
  // pointer is only tested for null, to tell whether HOME was set at all; if it was not, it stays
  // unset.
  const std::string keep = saved ? saved : "";
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(homeDir(), "/home/someone");
  // Without HOME the user database answers (root's entry exists in every test environment).
  unsetenv("HOME");
  EXPECT_FALSE(homeDir().empty());
  if (saved) setenv("HOME", keep.c_str(), 1);
}

TEST(GasPrice, OracleRecordsShareTheDefaults) {
  // Run first so that the default prices exist before they are dereferenced.
  gaspricecfg::init();
  EXPECT_EQ(*gaspricecfg::DefaultIgnorePrice(), math::BigInt(2));
  EXPECT_EQ(*gaspricecfg::DefaultMaxPrice(), math::BigInt(500'000'000'000));

  const gaspricecfg::Config& full = FullNodeGPO();
  EXPECT_EQ(full.Blocks, 20);
  EXPECT_EQ(full.Percentile, 60);
  EXPECT_EQ(full.MaxHeaderHistory, 0);
  EXPECT_EQ(full.MaxBlockHistory, 0);
  // The full node has a default price that happens to be 0, while the light client has none. Unset
  // and zero are different states, so presence is checked before the value.
  ASSERT_TRUE(full.Default);
  EXPECT_EQ(*full.Default, math::BigInt(0));
  EXPECT_EQ(full.MaxPrice, gaspricecfg::DefaultMaxPrice());
  EXPECT_EQ(full.IgnorePrice, gaspricecfg::DefaultIgnorePrice());

  const gaspricecfg::Config& light = LightClientGPO();
  EXPECT_EQ(light.Blocks, 2);
  EXPECT_EQ(light.Percentile, 60);
  EXPECT_EQ(light.MaxHeaderHistory, 300);
  EXPECT_EQ(light.MaxBlockHistory, 5);
  EXPECT_FALSE(light.Default);
  EXPECT_EQ(light.MaxPrice, gaspricecfg::DefaultMaxPrice());
  EXPECT_EQ(light.IgnorePrice, gaspricecfg::DefaultIgnorePrice());
}

TEST(Defaults, NodeDefaults) {
  init();
  const Config& c = Defaults();
  // Repeated calls return the same object, so a reference to it can be kept.
  EXPECT_EQ(&c, &Defaults());
  EXPECT_EQ(c.NetworkID, 1u);
  EXPECT_EQ(c.Ethash.CachesInMem, 2);
  EXPECT_FALSE(c.Ethash.DatasetDir.empty());
  // Only the end is compared, since the leading part depends on the environment of the test run.
  EXPECT_TRUE(c.Ethash.DatasetDir.ends_with("ostrim-ethash"));
  EXPECT_EQ(c.Miner.GasLimit, 30'000'000u);
  ASSERT_TRUE(c.Miner.GasPrice);
  EXPECT_EQ(*c.Miner.GasPrice, math::BigInt(1'000'000'000));
  EXPECT_EQ(c.Miner.Recommit, 3s);
  EXPECT_EQ(c.RPCGasCap, 50'000'000u);
  EXPECT_EQ(c.RPCTxFeeCap, 1.0);
  // The counts vary with the machine, so they are compared with the estimate and not with
  // constants. Execution gets half of the workers but at least one.
  EXPECT_EQ(c.Sync.ReconWorkerCount, estimate::ReconstituteState.Workers());
  EXPECT_EQ(c.Sync.ExecWorkerCount, estimate::ReconstituteState.WorkersHalf());
  EXPECT_GE(c.Sync.ExecWorkerCount, 1);

  EXPECT_TRUE(c.Prune.Initialised);
  // Each amount is present yet disabled: nothing is pruned, but code may dereference it without
  // finding it empty.
  for (const auto& amount : {c.Prune.History, c.Prune.Receipts, c.Prune.TxIndex,
                             c.Prune.CallTraces}) {
    ASSERT_TRUE(amount);
    EXPECT_FALSE(amount->Enabled());
  }

  // The old pool settings are kept apart from TxPool and differ from it: the queue limit is 30000
  // here and 10000 there, and CommitEvery is 0 here and 15 seconds there.
  const DeprecatedTxPoolConfig& old = c.DeprecatedTxPool;
  EXPECT_FALSE(old.Disable);
  EXPECT_FALSE(old.NoLocals);
  EXPECT_EQ(old.PriceLimit, 1u);
  EXPECT_EQ(old.PriceBump, 10u);
  EXPECT_EQ(old.AccountSlots, 16u);
  EXPECT_EQ(old.GlobalSlots, 10'000u);
  EXPECT_EQ(old.AccountQueue, 64u);
  EXPECT_EQ(old.GlobalQueue, 30'000u);
  EXPECT_EQ(old.GlobalBaseFeeQueue, 30'000u);
  EXPECT_EQ(old.Lifetime, 3h);
  EXPECT_EQ(old.CommitEvery, 0s);

  const txpool::txpoolcfg::Config& pool = c.TxPool;
  EXPECT_EQ(pool.PendingSubPoolLimit, 10'000);
  EXPECT_EQ(pool.BaseFeeSubPoolLimit, 10'000);
  EXPECT_EQ(pool.QueuedSubPoolLimit, 10'000);
  EXPECT_EQ(pool.MinFeeCap, 1u);
  EXPECT_EQ(pool.AccountSlots, 16u);
  EXPECT_EQ(pool.BlobSlots, 48u);
  EXPECT_EQ(pool.TotalBlobPoolLimit, 480u);
  EXPECT_EQ(pool.PriceBump, 10u);
  EXPECT_EQ(pool.BlobPriceBump, 100u);
  EXPECT_EQ(pool.SyncToNewPeersEvery, 5s);
  EXPECT_EQ(pool.ProcessRemoteTxsEvery, 100ms);
  EXPECT_EQ(pool.CommitEvery, 15s);
  EXPECT_EQ(pool.LogEvery, 30s);
  EXPECT_EQ(pool.MdbxDBSizeLimit.Bytes(), 0u);
  EXPECT_FALSE(pool.NoGossip);

  EXPECT_EQ(c.GPO.Blocks, 20);
  EXPECT_EQ(c.GPO.MaxPrice, gaspricecfg::DefaultMaxPrice());
}

TEST(DefaultsDeathTest, DatasetDirReadsTheEnvironmentAtStart) {
  // This style runs the test binary again for each child, so init starts there from a fresh
  // process and the changed variables never reach the other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // EXPECT_EXIT matches its pattern against stderr, which is why the child prints the directory
  // there. The anchors demand that nothing else is printed.
  EXPECT_EXIT(
      {
        setenv("XDG_DATA_HOME", "/data", 1);
        init();
        std::fprintf(stderr, "%s", Defaults().Ethash.DatasetDir.c_str());
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^/data/ostrim-ethash$");
  // Without XDG_DATA_HOME the directory falls back to .local/share below HOME.
  EXPECT_EXIT(
      {
        unsetenv("XDG_DATA_HOME");
        setenv("HOME", "/home/u", 1);
        init();
        std::fprintf(stderr, "%s", Defaults().Ethash.DatasetDir.c_str());
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^/home/u/.local/share/ostrim-ethash$");
}

}  // namespace
}  // namespace ostrim::eth::ethconfig
