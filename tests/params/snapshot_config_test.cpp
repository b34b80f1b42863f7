/*
 * Checks that clique snapshot settings put their database in a "clique" folder under the data
 * directory, and pins the default values.
 */
#include "params/snapshot_config.h"

#include <gtest/gtest.h>

#include "common/paths/paths.h"
#include "params/init.h"

namespace ostrim::params {
namespace {

TEST(SnapshotConfigTest, DatabaseGoesToTheCliqueFolder) {
  EXPECT_EQ(NewSnapshotConfig(1, 2, 3, false, "/data").DBPath, "/data/clique");
  // An empty data directory falls back to the default one, with the same folder name below it.
  EXPECT_EQ(NewSnapshotConfig(1, 2, 3, false, "").DBPath,
            common::paths::Join({common::paths::DefaultDataDir(), "clique"}));
}

TEST(SnapshotConfigTest, Defaults) {
  init();
  const ConsensusSnapshotConfig& d = CliqueSnapshotDefaults();
  EXPECT_EQ(d.CheckpointInterval, 10u);
  EXPECT_EQ(d.InmemorySnapshots, 1024);
  EXPECT_EQ(d.InmemorySignatures, 16384);
  EXPECT_TRUE(d.InMemory);
  EXPECT_EQ(d.DBPath, common::paths::Join({common::paths::DefaultDataDir(), "clique"}));
}

}  // namespace
}  // namespace ostrim::params
