#pragma once
// A logger whose lines a test can await.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "torrent/log/handler.h"
#include "torrent/log/logger.h"

namespace torrent::webtorrent::testing {

class LogCapture final : public log::Handler,
                         public std::enable_shared_from_this<LogCapture> {
 public:
  void Handle(const log::Record& r) const override {
    std::lock_guard lk(mu_);
    lines_.push_back(r.msg.Text());
    cv_.notify_all();
  }
  log::Logger Logger() { return log::Logger({shared_from_this()}); }
  // Whether a line equal to text was logged within the time.
  bool Await(const std::string& text, std::chrono::seconds within = std::chrono::seconds(20)) const {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, within, [&] {
      for (const auto& l : lines_) {
        if (l == text) return true;
      }
      return false;
    });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable std::vector<std::string> lines_;
};

}  // namespace torrent::webtorrent::testing
