#pragma once
// Settings of the clique engine's snapshot store.

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrim::params {

struct ConsensusSnapshotConfig {
  std::uint64_t CheckpointInterval = 0;  // blocks between snapshot checkpoints
  int InmemorySnapshots = 0;             // snapshots kept in memory
  int InmemorySignatures = 0;            // signatures kept in memory
  std::string DBPath;                    // directory of the snapshot database
  bool InMemory = false;                 // keep the database in memory

  friend bool operator==(const ConsensusSnapshotConfig&, const ConsensusSnapshotConfig&) = default;
};

// The database goes to the "clique" folder of dbPath, or of the default data directory when
// dbPath is empty.
ConsensusSnapshotConfig NewSnapshotConfig(std::uint64_t checkpointInterval, int inmemorySnapshots,
                                          int inmemorySignatures, bool inmemory,
                                          std::string_view dbPath);

// Checkpoints every 10 blocks, 1024 snapshots and 16384 signatures in memory, database in memory.
const ConsensusSnapshotConfig& CliqueSnapshotDefaults();

}  // namespace ostrim::params
