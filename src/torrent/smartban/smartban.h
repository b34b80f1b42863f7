#pragma once
// Remembers a hash of every block each peer sent, so that once a piece verifies the peers whose
// block differed from the verified data can be named, even when the piece had failed before.

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <unordered_map>
#include <vector>

namespace torrent::smartban {

template <class PeerKey, class BlockKey, class HashValue>
class Cache {
 public:
  // Set before use; runs outside the cache's lock.
  std::function<HashValue(std::span<const std::uint8_t>)> Hash;

  void Init() {
    std::unique_lock lock(mu_);
    blocks_.clear();
  }

  void RecordBlock(const PeerKey& peer, const BlockKey& block, std::span<const std::uint8_t> data) {
    const HashValue h = Hash(data);
    std::unique_lock lock(mu_);
    blocks_[block].push_back(peerAndHash{peer, h});
  }

  // Every recording of the block whose hash differs from data's, one entry per recording.
  std::vector<PeerKey> CheckBlock(const BlockKey& block, std::span<const std::uint8_t> data) const {
    std::vector<PeerKey> bad;
    // Most blocks were never recorded (data already in storage, or a piece already forgotten):
    // they cost a lookup rather than a hash of the block.
    {
      std::shared_lock lock(mu_);
      if (!blocks_.contains(block)) return bad;
    }
    const HashValue h = Hash(data);
    std::shared_lock lock(mu_);
    const auto it = blocks_.find(block);
    if (it == blocks_.end()) return bad;
    for (const auto& e : it->second) {
      if (e.hash != h) bad.push_back(e.peer);
    }
    return bad;
  }

  void ForgetBlock(const BlockKey& block) {
    std::unique_lock lock(mu_);
    blocks_.erase(block);
  }

  bool HasBlocks() const {
    std::shared_lock lock(mu_);
    return !blocks_.empty();
  }

 private:
  struct peerAndHash {
    PeerKey peer;
    HashValue hash;
  };
  mutable std::shared_mutex mu_;
  std::unordered_map<BlockKey, std::vector<peerAndHash>> blocks_;
};

}  // namespace torrent::smartban
