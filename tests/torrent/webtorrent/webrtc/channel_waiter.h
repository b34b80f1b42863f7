#pragma once
// Collects the data channels a peer connection hands over, for tests to await.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "torrent/webtorrent/webrtc/webrtc.h"

namespace torrent::webtorrent::testing {

class ChannelWaiter {
 public:
  OnDataChannelOpen handler() {
    return [this](DataChannelConnPtr c, DataChannelContext ctx) {
      std::lock_guard lk(mu_);
      opened_.push_back({std::move(c), std::move(ctx)});
      cv_.notify_all();
    };
  }
  // The first channel, or null when none opened within the time.
  std::pair<DataChannelConnPtr, DataChannelContext> Wait(std::chrono::seconds within = std::chrono::seconds(20)) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, within, [&] { return !opened_.empty(); });
    if (opened_.empty()) return {};
    return opened_.front();
  }
  std::size_t Count() {
    std::lock_guard lk(mu_);
    return opened_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<DataChannelConnPtr, DataChannelContext>> opened_;
};

}  // namespace torrent::webtorrent::testing
