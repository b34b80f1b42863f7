#pragma once
// A handle on one place in maps nested inside one another, so that setting a value creates the
// enclosing maps on the way and deleting the last entry of a map removes that map too.

#include <optional>
#include <utility>

namespace torrent::nestedmaps {

// The place is a map variable that may hold no map.
template <class M>
class RootPath {
 public:
  using Value = M;
  explicit RootPath(std::optional<M>& m) : m_(&m) {}

  // The map, or none.
  M* get() const { return m_->has_value() ? &**m_ : nullptr; }
  M Get() const { return m_->value_or(M{}); }
  bool Exists() const { return m_->has_value(); }
  void Set(M v) { *m_ = std::move(v); }
  void Delete() { m_->reset(); }
  // The map, created when absent.
  M& make() {
    if (!m_->has_value()) m_->emplace();
    return **m_;
  }

 private:
  std::optional<M>* m_;
};

// The place is the entry key of the map at the enclosing place.
template <class Parent, class K>
class NextPath {
 public:
  using Map = typename Parent::Value;
  using Value = typename Map::mapped_type;
  NextPath(Parent last, K key) : last_(std::move(last)), key_(std::move(key)) {}

  Value* get() const {
    Map* m = last_.get();
    if (!m) return nullptr;
    const auto it = m->find(key_);
    return it == m->end() ? nullptr : &it->second;
  }
  // The entry, or the empty value when it or the enclosing map is absent.
  Value Get() const {
    const Value* v = get();
    return v ? *v : Value{};
  }
  bool Exists() const {
    const Map* m = last_.get();
    return m && m->contains(key_);
  }
  void Set(Value v) { last_.make().insert_or_assign(key_, std::move(v)); }
  // Removes the entry, and the enclosing map when that leaves it empty.
  void Delete() {
    Map* m = last_.get();
    if (!m) return;
    m->erase(key_);
    if (m->empty()) last_.Delete();
  }
  Value& make() { return last_.make()[key_]; }

 private:
  mutable Parent last_;
  K key_;
};

template <class M>
RootPath<M> Begin(std::optional<M>& m) {
  return RootPath<M>(m);
}

template <class Parent, class K>
NextPath<Parent, K> Next(Parent path, K key) {
  return NextPath<Parent, K>(std::move(path), std::move(key));
}

}  // namespace torrent::nestedmaps
