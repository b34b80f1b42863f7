#pragma once
// Published diagnostic variables: a process-wide registry of named counters and maps of counters
// that a diagnostics endpoint can list. Maps keyed by what peers send (client names, extension
// names, message kinds) hold at most a bounded number of distinct keys; the rest are counted
// together under OverflowKey, so a hostile peer cannot make them grow without end.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

namespace torrent::vars {

class Var {
 public:
  virtual ~Var() = default;
  // The value as JSON.
  virtual std::string String() const = 0;
};

class Int final : public Var {
 public:
  void Add(std::int64_t delta) { v_.fetch_add(delta, std::memory_order_relaxed); }
  void Set(std::int64_t v) { v_.store(v, std::memory_order_relaxed); }
  std::int64_t Value() const { return v_.load(std::memory_order_relaxed); }
  std::string String() const override;

 private:
  std::atomic<std::int64_t> v_{0};
};

// Distinct keys a map holds before counting new ones under OverflowKey.
inline constexpr std::size_t DefaultMaxKeys = 256;
inline constexpr std::string_view OverflowKey = "(other)";

class Map final : public Var {
 public:
  explicit Map(std::size_t maxKeys = DefaultMaxKeys) : maxKeys_(maxKeys) {}

  // Adds delta to the counter under key; a new key past the bound goes to OverflowKey.
  void Add(std::string_view key, std::int64_t delta);
  // Places a variable under key (replacing what was there). Not bounded: only the engine's own
  // code places variables.
  void Set(std::string_view key, std::shared_ptr<Var> v);
  std::shared_ptr<Var> Get(std::string_view key) const;
  // The counter under key, 0 when absent or not a counter.
  std::int64_t Value(std::string_view key) const;
  std::size_t Len() const;
  // Entries in ascending key order.
  void Do(const std::function<void(std::string_view, const Var&)>& f) const;
  // Forgets every entry.
  void Init();
  std::string String() const override;

 private:
  std::size_t maxKeys_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Var>, std::less<>> m_;
};

// Registers v under name. A name published twice keeps the first variable: start-up runs once,
// and a second registration would strand whoever holds the first.
void Publish(std::string_view name, std::shared_ptr<Var> v);
std::shared_ptr<Var> Get(std::string_view name);
// Every published variable in ascending name order.
void Do(const std::function<void(std::string_view, const Var&)>& f);

// Publishes (or finds) a counter or a map under name. maxKeys applies to a map made here.
std::shared_ptr<Int> NewInt(std::string_view name);
std::shared_ptr<Map> NewMap(std::string_view name, std::size_t maxKeys = DefaultMaxKeys);

}  // namespace torrent::vars
