/*
 * Fills a ConsensusSnapshotConfig, deriving the database directory and passing the other settings
 * through unchecked.
 */
#include "params/snapshot_config.h"

#include "common/paths/paths.h"

namespace ostrim::params {

ConsensusSnapshotConfig NewSnapshotConfig(std::uint64_t checkpointInterval, int inmemorySnapshots,
                                          int inmemorySignatures, bool inmemory,
                                          std::string_view dbPath) {
  std::string base = dbPath.empty() ? common::paths::DefaultDataDir() : std::string(dbPath);
  // The values follow the struct's declaration order, which puts the path before the in-memory
  // flag. With "/" as separator, a dbPath of "/data" gives "/data/clique".
  return ConsensusSnapshotConfig{checkpointInterval, inmemorySnapshots, inmemorySignatures,
                                 common::paths::Join({base, "clique"}), inmemory};
}

}  // namespace ostrim::params
