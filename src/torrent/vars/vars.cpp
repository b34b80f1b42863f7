/*
 * Implements the counters, the maps of counters and the registry that holds them by name. A map
 * and the registry each guard their entries with a mutex, while an Int is atomic, so a counter
 * found once can be changed without a lock. Both Do functions copy the entries under the lock and
 * call back after releasing it, so a callback may use the map or the registry again.
 */
#include "torrent/vars/vars.h"

#include "base/format.h"
#include "base/immortal.h"

namespace torrent::vars {

std::string Int::String() const { return std::to_string(Value()); }

// A new key is turned into OverflowKey when it would use the last slot: with a bound of 256, 255
// keys keep their own counters and the next one shares the 256th entry. A variable under key that
// is not an Int is left unchanged.
void Map::Add(std::string_view key, std::int64_t delta) {
  std::lock_guard lock(mu_);
  auto it = m_.find(key);
  if (it == m_.end()) {
    // One slot is kept back for the overflow key itself.
    if (m_.size() + 1 >= maxKeys_ && key != OverflowKey) key = OverflowKey;
    it = m_.find(key);
    if (it == m_.end()) it = m_.emplace(std::string(key), std::make_shared<Int>()).first;
  }
  if (auto* i = dynamic_cast<Int*>(it->second.get())) i->Add(delta);
}

void Map::Set(std::string_view key, std::shared_ptr<Var> v) {
  std::lock_guard lock(mu_);
  m_.insert_or_assign(std::string(key), std::move(v));
}

std::shared_ptr<Var> Map::Get(std::string_view key) const {
  std::lock_guard lock(mu_);
  const auto it = m_.find(key);
  return it == m_.end() ? nullptr : it->second;
}

std::int64_t Map::Value(std::string_view key) const {
  const auto v = Get(key);
  const auto* i = dynamic_cast<const Int*>(v.get());
  return i ? i->Value() : 0;
}

std::size_t Map::Len() const {
  std::lock_guard lock(mu_);
  return m_.size();
}

void Map::Do(const std::function<void(std::string_view, const Var&)>& f) const {
  std::map<std::string, std::shared_ptr<Var>, std::less<>> copy;
  {
    std::lock_guard lock(mu_);
    copy = m_;
  }
  for (const auto& [k, v] : copy) f(k, *v);
}

void Map::Init() {
  std::lock_guard lock(mu_);
  m_.clear();
}

std::string Map::String() const {
  std::string out = "{";
  bool first = true;
  Do([&](std::string_view k, const Var& v) {
    if (!first) out += ", ";
    first = false;
    out += ostrim::Sprintf("%q: %s", k, v.String());
  });
  out += "}";
  return out;
}

namespace {

struct Registry {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<Var>, std::less<>> vars;
};

Registry& registry() {
  static ostrim::Immortal<Registry> r;
  return r.get();
}

// Looks up and creates under one lock, so two callers of a new name get the same variable. args
// count only on creation. The result is null when name already holds another type.
template <class V, class... A>
std::shared_ptr<V> publishOrFind(std::string_view name, A... args) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  auto it = r.vars.find(name);
  if (it == r.vars.end()) it = r.vars.emplace(std::string(name), std::make_shared<V>(args...)).first;
  return std::dynamic_pointer_cast<V>(it->second);
}

}  // namespace

// emplace does nothing when the name is taken, which keeps the first variable.
void Publish(std::string_view name, std::shared_ptr<Var> v) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.vars.emplace(std::string(name), std::move(v));
}

std::shared_ptr<Var> Get(std::string_view name) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  const auto it = r.vars.find(name);
  return it == r.vars.end() ? nullptr : it->second;
}

void Do(const std::function<void(std::string_view, const Var&)>& f) {
  std::map<std::string, std::shared_ptr<Var>, std::less<>> copy;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    copy = r.vars;
  }
  for (const auto& [k, v] : copy) f(k, *v);
}

std::shared_ptr<Int> NewInt(std::string_view name) { return publishOrFind<Int>(name); }
std::shared_ptr<Map> NewMap(std::string_view name, std::size_t maxKeys) {
  return publishOrFind<Map>(name, maxKeys);
}

}  // namespace torrent::vars
