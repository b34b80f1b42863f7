#pragma once
// Bounds how many holders of the same key run at once: each key in use has SlotsPerKey slots,
// shared by every reference to it, and is forgotten when its last reference is dropped.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace torrent::limiter {

// The slots of one key: a holder takes one, waiting while all are taken, and gives it back.
class Slots {
 public:
  explicit Slots(std::int64_t capacity) : capacity_(capacity) {}
  // Takes a slot; gives ctx's error when ctx ends first (no slot is then held).
  ostrim::Error Acquire(const ostrim::Context& ctx);
  // Takes a slot when one is free now.
  bool TryAcquire();
  void Release();
  std::int64_t Taken() const;

 private:
  const std::int64_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::int64_t taken_ = 0;
};

class Instance;

class ActiveValueRef {
 public:
  ActiveValueRef() = default;
  // The key's slots.
  Slots& C() const { return *v_; }
  // Releases the reference, once, after any slot taken through it was given back.
  void Drop();

 private:
  friend class Instance;
  ActiveValueRef(std::shared_ptr<Slots> v, std::string k, Instance* i)
      : v_(std::move(v)), k_(std::move(k)), i_(i) {}
  std::shared_ptr<Slots> v_;
  std::string k_;
  Instance* i_ = nullptr;
};

class Instance {
 public:
  // Set before first use.
  std::int64_t SlotsPerKey = 0;

  ActiveValueRef GetRef(const std::string& key);
  // Keys now referenced.
  std::size_t Len() const;

 private:
  friend class ActiveValueRef;
  struct activeValueType {
    std::shared_ptr<Slots> ch;
    std::int64_t refs = 0;
  };
  mutable std::mutex mu_;
  std::map<std::string, activeValueType, std::less<>> active_;
};

}  // namespace torrent::limiter
