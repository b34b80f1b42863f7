/*
 * Callers get a key's shared slots through GetRef, acquire and release on them, then Drop the
 * reference. The map's mutex guards the reference counts, while each Slots locks its own count.
 */
#include "torrent/internal/limiter/limiter.h"

namespace torrent::limiter {

ostrim::Error Slots::Acquire(const ostrim::Context& ctx) {
  // Registered before mu_ is taken, because the callback locks mu_ itself and may run at once.
  const auto reg = ctx.onDone([this] {
    std::lock_guard l(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return taken_ < capacity_ || ctx.done(); });
  // A free slot wins over an ended ctx, so a waiter woken by notify_one does not waste that
  // wakeup.
  if (taken_ < capacity_) {
    ++taken_;
    return nullptr;
  }
  return ctx.err();
}

bool Slots::TryAcquire() {
  std::lock_guard lock(mu_);
  if (taken_ >= capacity_) return false;
  ++taken_;
  return true;
}

void Slots::Release() {
  {
    std::lock_guard lock(mu_);
    if (taken_ > 0) --taken_;
  }
  cv_.notify_one();
}

std::int64_t Slots::Taken() const {
  std::lock_guard lock(mu_);
  return taken_;
}

ActiveValueRef Instance::GetRef(const std::string& key) {
  std::lock_guard lock(mu_);
  auto& entry = active_[key];
  if (!entry.ch) entry.ch = std::make_shared<Slots>(SlotsPerKey);
  ++entry.refs;
  return ActiveValueRef(entry.ch, key, this);
}

std::size_t Instance::Len() const {
  std::lock_guard lock(mu_);
  return active_.size();
}

void ActiveValueRef::Drop() {
  if (!i_) return;
  // Clearing i_ makes a second Drop on this object do nothing.
  Instance& inst = *std::exchange(i_, nullptr);
  std::lock_guard lock(inst.mu_);
  const auto it = inst.active_.find(k_);
  if (it != inst.active_.end() && --it->second.refs == 0) inst.active_.erase(it);
}

}  // namespace torrent::limiter
