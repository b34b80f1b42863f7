#include "log/swap_handler.h"

#include <algorithm>

namespace ostrim::log {

SwapHandler::SwapHandler(HandlerPtr h) : current_(nullptr) { Swap(std::move(h)); }

ostrim::Error SwapHandler::Log(Record& r) const {
  const Handler* h = current_.load(std::memory_order_acquire);
  if (!h) return {};
  return h->Log(r);
}

bool SwapHandler::enabled(Lvl l) const {
  const Handler* h = current_.load(std::memory_order_acquire);
  return h && h->enabled(l);
}

void SwapHandler::Swap(HandlerPtr h) {
  std::lock_guard lock(mu_);
  const Handler* raw = h.get();
  // Keep the current handler last so that Get finds it; a handler stored before is moved, not
  // duplicated, so switching between a few handlers does not grow the list.
  auto it = std::find(kept_.begin(), kept_.end(), h);
  if (it != kept_.end()) kept_.erase(it);
  kept_.push_back(std::move(h));
  current_.store(raw, std::memory_order_release);
}

HandlerPtr SwapHandler::Get() const {
  std::lock_guard lock(mu_);
  return kept_.empty() ? nullptr : kept_.back();
}

}  // namespace ostrim::log
