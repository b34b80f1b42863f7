/*
 * Holds piece marks in a map behind one mutex, which serializes lookups and updates from different
 * threads.
 */
#include "torrent/storage/completion.h"

#include <map>
#include <mutex>

namespace torrent::storage {

namespace {

class MapPieceCompletion final : public PieceCompletion {
 public:
  Completion Get(const PieceKey& key) override {
    std::lock_guard lock(mu_);
    const auto it = m_.find({key.InfoHash, key.Index});
    // Keeps a piece never set distinct from one set to false, which returns with Ok true.
    if (it == m_.end()) return {};
    return Completion{it->second, true, {}};
  }
  Error Set(const PieceKey& key, bool complete) override {
    std::lock_guard lock(mu_);
    // Overwrites an earlier mark, so the last one holds.
    m_[{key.InfoHash, key.Index}] = complete;
    return {};
  }
  Error Close() override { return {}; }

 private:
  std::mutex mu_;
  std::map<std::pair<infohash::T, int>, bool> m_;
};

}  // namespace

std::shared_ptr<PieceCompletion> NewMapPieceCompletion() {
  return std::make_shared<MapPieceCompletion>();
}

}  // namespace torrent::storage
