/*
 * Answers which context a record type runs under, from one mutex-guarded registry that is set up
 * on first use. A type without an entry falls back to a context cancelled before it was stored, so
 * Err() on it yields an error.
 */
#include "diagnostics/type.h"

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace ostrim::diagnostics {

namespace {

// One registry entry: the context its providers run under, and the providers.
struct registry {
  ostrim::Context context;
  std::vector<std::shared_ptr<Provider>> providers;
};

struct State {
  std::shared_mutex mu;
  std::unordered_map<Type, registry> providers;
  std::optional<ostrim::Context> defaultContext;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

void init() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto [ctx, cancel] = ostrim::Context::WithCancel(ostrim::Context::Background());
    cancel();
    State& s = state();
    std::unique_lock lock(s.mu);
    s.defaultContext = ctx;
    s.providers.clear();
  });
}

ostrim::Context Type::Context() const {
  // Must come before the lock: init() takes the same non-recursive mutex and would deadlock.
  init();
  State& s = state();
  std::unique_lock lock(s.mu);
  if (auto it = s.providers.find(*this); it != s.providers.end()) return it->second.context;
  return *s.defaultContext;
}

Error Type::Err() const { return Context().err(); }

}  // namespace ostrim::diagnostics
