#pragma once
// Cuts a piece's stored data into chunk-sized blocks as it streams past and asks the smart-ban
// cache which peers sent something else for each block.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "torrent/io/io.h"
#include "torrent/smartban/smartban.h"

namespace torrent {

using SmartBanCache = smartban::Cache<std::string, std::uint32_t, std::uint64_t>;

class blockCheckingWriter final : public io::Writer {
 public:
  blockCheckingWriter(const SmartBanCache& cache, std::uint32_t firstRequestIndex, std::size_t chunkSize)
      : cache(&cache), requestIndex(firstRequestIndex), chunkSize(chunkSize) {}

  // Takes every byte; never fails.
  io::IoResult Write(std::span<const std::uint8_t> data) override;
  // Checks the last, shorter block.
  void Flush();

  const SmartBanCache* cache;
  std::uint32_t requestIndex;
  std::optional<std::set<std::string>> badPeers;
  std::vector<std::uint8_t> blockBuffer;
  std::size_t chunkSize;

 private:
  void checkBlock(std::span<const std::uint8_t> block);
};

}  // namespace torrent
