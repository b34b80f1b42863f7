#pragma once
// Settings of the transaction pool.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/datasize/datasize.h"

namespace ostrim::txpool::txpoolcfg {

using Duration = std::chrono::nanoseconds;

struct Config {
  std::string DBDir;
  std::vector<std::string> TracedSenders;  // senders whose transactions are traced
  std::int64_t PendingSubPoolLimit = 0;
  std::int64_t BaseFeeSubPoolLimit = 0;
  std::int64_t QueuedSubPoolLimit = 0;
  std::uint64_t MinFeeCap = 0;
  std::uint64_t AccountSlots = 0;
  std::uint64_t BlobSlots = 0;  // blobs of type-3 transactions per account
  std::uint64_t TotalBlobPoolLimit = 0;
  std::uint64_t PriceBump = 0;      // percent
  std::uint64_t BlobPriceBump = 0;  // percent, for type-3 transactions
  Duration SyncToNewPeersEvery{};
  Duration ProcessRemoteTxsEvery{};
  Duration CommitEvery{};
  Duration LogEvery{};
  common::datasize::ByteSize MdbxPageSize;
  common::datasize::ByteSize MdbxDBSizeLimit;
  common::datasize::ByteSize MdbxGrowthStep;
  bool NoGossip = false;
};

const Config& DefaultConfig();

}  // namespace ostrim::txpool::txpoolcfg
