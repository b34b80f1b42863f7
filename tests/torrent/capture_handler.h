#pragma once
// A log handler that keeps every record, for tests that check what was logged.

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "torrent/log/handler.h"

namespace torrent::testing {

class CaptureHandler final : public log::Handler {
 public:
  void Handle(const log::Record& r) const override {
    std::lock_guard lock(mu_);
    lines_.emplace_back(r.level, r.msg.Text());
  }
  bool has(log::Level l, std::string_view text) const {
    std::lock_guard lock(mu_);
    for (const auto& [level, line] : lines_) {
      if (level == l && line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mu_;
  mutable std::vector<std::pair<log::Level, std::string>> lines_;
};

}  // namespace torrent::testing
