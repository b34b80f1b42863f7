/*
 * Gives the logger tests fixed input and output they can inspect. Records built here carry a
 * constant UTC time, so formatted text can be compared exactly. A capturing handler keeps records
 * and an in-memory writer keeps bytes; both guard their state with a mutex, so a test may read
 * while other threads log.
 */
#pragma once
// Shared helpers of the logger tests.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log/handler.h"
#include "log/record.h"
#include "log/value.h"

namespace ostrim::log::testing {

// 2024-03-07 14:05:09.042 UTC.
inline Time::Instant fixedInstant() {
  using namespace std::chrono;
  return sys_days{year{2024} / March / 7} + hours{14} + minutes{5} + seconds{9} +
         milliseconds{42};
}

inline Record makeRecord(Lvl lvl, std::string msg, std::vector<Value> ctx = {}) {
  Record r;
  r.time = Time::UTC(fixedInstant());
  r.lvl = lvl;
  r.msg = std::move(msg);
  r.ctx = std::move(ctx);
  return r;
}

// The context rendered with %v, e.g. "[a 1 b <nil>]".
inline std::string ctxText(const std::vector<Value>& ctx) {
  return Sprintf("%v", Value(Value::Array(ctx)));
}

// Keeps a copy of every record it receives.
class Capture {
 public:
  // The handler holds a plain pointer to this object, so the Capture must outlive its use by any
  // logger.
  HandlerPtr handler() {
    return FuncHandler([this](Record& r) {
      std::lock_guard lock(mu_);
      records_.push_back(r);
      return ostrim::Error();
    });
  }
  // Returns a copy made under the lock, so records that arrive later do not change it.
  std::vector<Record> records() const {
    std::lock_guard lock(mu_);
    return records_;
  }
  std::size_t size() const {
    std::lock_guard lock(mu_);
    return records_.size();
  }

 private:
  mutable std::mutex mu_;
  std::vector<Record> records_;
};

// Collects written bytes; can be told to fail.
class MemoryWriter final : public Writer {
 public:
  explicit MemoryWriter(bool fail = false) : fail_(fail) {}
  ostrim::Error Write(std::string_view bytes) override {
    std::lock_guard lock(mu_);
    // A failing writer returns before it stores or counts anything, so writes() counts successes
    // only.
    if (fail_) return NewError("disk on fire");
    out_.append(bytes);
    ++writes_;
    return {};
  }
  std::string text() const {
    std::lock_guard lock(mu_);
    return out_;
  }
  int writes() const {
    std::lock_guard lock(mu_);
    return writes_;
  }

 private:
  mutable std::mutex mu_;
  bool fail_;
  std::string out_;
  int writes_ = 0;
};

}  // namespace ostrim::log::testing
