#pragma once
// A thread-safe free list of reusable objects. Taking from an empty pool makes a new object; a
// taken object belongs to the holder of its handle and goes back when the handle is destroyed.
// The pool keeps a bounded number of idle objects, so it never holds state that matters.

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace ostrim::rlp {

template <class T>
class Pool;

template <class T>
class Pooled {
 public:
  Pooled(Pool<T>* pool, std::unique_ptr<T> obj) : pool_(pool), obj_(std::move(obj)) {}
  Pooled(Pooled&&) noexcept = default;
  Pooled& operator=(Pooled&&) = delete;
  Pooled(const Pooled&) = delete;
  ~Pooled() {
    if (obj_) pool_->Put(std::move(obj_));
  }

  T* operator->() const { return obj_.get(); }
  T& operator*() const { return *obj_; }

 private:
  Pool<T>* pool_;
  std::unique_ptr<T> obj_;
};

template <class T>
class Pool {
 public:
  explicit Pool(std::size_t maxIdle) : maxIdle_(maxIdle) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  Pooled<T> Get() {
    std::unique_ptr<T> obj;
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        obj = std::move(idle_.back());
        idle_.pop_back();
      }
    }
    if (!obj) obj = std::make_unique<T>();
    return Pooled<T>(this, std::move(obj));
  }

  void Put(std::unique_ptr<T> obj) {
    std::lock_guard lock(mu_);
    if (idle_.size() < maxIdle_) idle_.push_back(std::move(obj));
  }

 private:
  std::size_t maxIdle_;
  std::mutex mu_;
  std::vector<std::unique_ptr<T>> idle_;
};

}  // namespace ostrim::rlp
