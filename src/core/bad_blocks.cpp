/*
 * Two lookup tables, built on first call and shared by const reference from then on.
 */
#include "core/bad_blocks.h"

#include "params/hex_constants.h"

namespace ostrim::core {

const std::unordered_map<common::Hash, bool>& BadHashes() {
  // Every value is true, so being present is what marks a block as bad; look hashes up with find
  // or contains.
  static const std::unordered_map<common::Hash, bool> hashes{
      {common::Hash(params::detail::hexBytes<32>(
           "0x05bef30ef572270f654746da22639a7a0c97dd97a7050b9e252391996aaeb689")),
       true},
      {common::Hash(params::detail::hexBytes<32>(
           "0x7d05d08cbc596a2e5e4f13b80a743e53e09221b5323c3a61946b20873e58583f")),
       true},
  };
  return hashes;
}

const std::unordered_map<std::string, std::vector<std::uint64_t>>& ChainBlockNumbers() {
  // Other chain names have no entry, not an empty list, so callers must handle a failed lookup.
  static const std::unordered_map<std::string, std::vector<std::uint64_t>> numbers{
      {"mainnet", {5800596, 6426298, 6426432, 11079912, 13119520, 15081051}},
      {"bor-mainnet", {29447463}},
  };
  return numbers;
}

}  // namespace ostrim::core
