#pragma once
// A thread-safe free list of reusable objects (hashers, encode buffers, decode streams). Taking
// from an empty pool makes a new object; the pool keeps a bounded number of idle objects, so it
// never holds state that matters. A taken object belongs to the holder of its handle, and goes
// back to the pool when the handle is destroyed.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace ostrim {

template <class T>
class Pool;

template <class T>
class PoolHandle {
 public:
  PoolHandle() = default;
  PoolHandle(Pool<T>* pool, std::unique_ptr<T> obj) : pool_(pool), obj_(std::move(obj)) {}
  PoolHandle(PoolHandle&& o) noexcept = default;
  PoolHandle& operator=(PoolHandle&& o) noexcept {
    if (this != &o) {
      release();
      pool_ = o.pool_;
      obj_ = std::move(o.obj_);
    }
    return *this;
  }
  ~PoolHandle() { release(); }

  T* get() const { return obj_.get(); }
  T* operator->() const { return obj_.get(); }
  T& operator*() const { return *obj_; }
  explicit operator bool() const { return obj_ != nullptr; }

  // Keeps the object for good: it leaves the pool's care (the holder may Put it back later).
  std::unique_ptr<T> take() {
    pool_ = nullptr;
    return std::move(obj_);
  }

  // Gives the object back now rather than at the end of the scope.
  void release() {
    if (obj_ && pool_) pool_->Put(std::move(obj_));
    obj_.reset();
  }

 private:
  Pool<T>* pool_ = nullptr;
  std::unique_ptr<T> obj_;
};

template <class T>
class Pool {
 public:
  using Factory = std::function<std::unique_ptr<T>()>;

  explicit Pool(Factory make, std::size_t maxIdle = 256) : make_(std::move(make)), maxIdle_(maxIdle) {}
  // Makes new objects by default construction.
  explicit Pool(std::size_t maxIdle) : make_(nullptr), maxIdle_(maxIdle) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // An idle object, or a new one. The caller prepares it (the pools here reset it).
  PoolHandle<T> Get() {
    std::unique_ptr<T> obj;
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        obj = std::move(idle_.back());
        idle_.pop_back();
      }
    }
    if (!obj) obj = make_ ? make_() : std::make_unique<T>();
    return PoolHandle<T>(this, std::move(obj));
  }

  void Put(std::unique_ptr<T> obj) {
    if (!obj) return;
    std::lock_guard lock(mu_);
    if (idle_.size() < maxIdle_) idle_.push_back(std::move(obj));
  }

 private:
  Factory make_;
  std::size_t maxIdle_;
  std::mutex mu_;
  std::vector<std::unique_ptr<T>> idle_;
};

}  // namespace ostrim
