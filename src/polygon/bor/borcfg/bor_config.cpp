/*
 * Decodes the bor engine's settings and works out which value applies at a block. Most settings
 * are looked up in their text-keyed maps on each call, while the Sprint map is parsed and sorted
 * once into a vector that asSprints caches for the sprint length and number. sprints_ owns that
 * vector under sprintsMu_, and sprintsView_ publishes its address to readers that take no lock.
 * Sprint must have its final content before the first sprint calculation, because a built cache is
 * not compared with the map again.
 */
#include "polygon/bor/borcfg/bor_config.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/json_marshal.h"
#include "chain/json_fast.h"

namespace ostrim::polygon::bor::borcfg {

const Error& ErrEmptySprint() {
  static const Error err = NewError("bor config: empty sprint schedule");
  return err;
}

const Error& ErrZeroSprint() {
  static const Error err = NewError("bor config: sprint length of 0");
  return err;
}

// Shares the source's finished vector, which is const, instead of sorting again. Only the source
// is locked, as no other thread can see the new object yet. If the source has built nothing, both
// pointers are null and the copy builds its own on first use.
BorConfig::BorConfig(const BorConfig& o) : BorConfigFields(o), chain::BorConfig(o) {
  std::lock_guard lock(o.sprintsMu_);
  sprints_ = o.sprints_;
  sprintsView_.store(sprints_.get(), std::memory_order_release);
}

BorConfig& BorConfig::operator=(const BorConfig& o) {
  if (this == &o) return *this;
  std::shared_ptr<const sprints> built;
  {
    // The two mutexes are held one after the other, never together, so a = b and b = a in two
    // threads cannot deadlock.
    std::lock_guard lock(o.sprintsMu_);
    built = o.sprints_;
  }
  BorConfigFields::operator=(o);
  std::lock_guard lock(sprintsMu_);
  sprints_ = std::move(built);
  sprintsView_.store(sprints_.get(), std::memory_order_release);
  return *this;
}

Error BorConfig::UnmarshalJSON(std::string_view raw) {
  if (Error err = chain::JsonUnmarshalFast(raw, static_cast<BorConfigFields&>(*this))) return err;
  // A JSON null is accepted before the schedule checks, so it does not need a sprint entry.
  if (raw == "null") return {};
  if (Sprint.empty()) return ErrEmptySprint();
  for (const auto& [from, size] : Sprint) {
    // The decoded fields are already in place at this point; an error does not restore the earlier
    // ones.
    if (size == 0) return ErrZeroSprint();
  }
  return {};
}

Result<std::string> BorConfig::MarshalJSON() const {
  return JsonMarshal(static_cast<const BorConfigFields&>(*this));
}

namespace {

std::uint64_t lookup(const std::map<std::string, std::uint64_t>& schedule, std::uint64_t n) {
  const std::uint64_t* v = chain::borKeyValueConfigHelper(schedule, n);
  // A schedule without a value for the block counts as 0, which callers cannot tell from a
  // configured 0.
  return v != nullptr ? *v : 0;
}

// A sprint key as the schedule reads it: parse errors are not reported, a key that is not a
// number counts as block 0 and one beyond 64 bits as the last block.
std::uint64_t sprintFrom(std::string_view key) {
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), v, 10);
  // from_chars reads past all the digits even when the value overflows, so "18446744073709551616"
  // ends at the end of the key and becomes the largest 64-bit number.
  if (ec == std::errc::result_out_of_range && end == key.data() + key.size()) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  if (ec != std::errc() || end != key.data() + key.size()) return 0;
  return v;
}

const sprints& noSprints() {
  static const sprints empty;
  return empty;
}

}  // namespace

std::uint64_t BorConfig::CalculatePeriod(std::uint64_t n) const { return lookup(Period, n); }

std::uint64_t BorConfig::CalculateProducerDelay(std::uint64_t n) const {
  return lookup(ProducerDelay, n);
}

std::uint64_t BorConfig::CalculateBackupMultiplier(std::uint64_t n) const {
  return lookup(BackupMultiplier, n);
}

std::uint64_t BorConfig::CalculateStateSyncDelay(std::uint64_t n) const {
  return lookup(StateSyncConfirmationDelay, n);
}

const sprints& BorConfig::asSprints() const {
  // The acquire load pairs with the release store below: a reader that sees the pointer also sees
  // the finished vector.
  if (const sprints* built = sprintsView_.load(std::memory_order_acquire)) return *built;
  std::lock_guard lock(sprintsMu_);
  // Another thread may have built the vector while this one waited for the lock.
  if (sprints_) return *sprints_;
  if (Sprint.empty()) return noSprints();  // nothing to keep: looked at again next time
  auto built = std::make_shared<sprints>();
  built->reserve(Sprint.size());
  for (const auto& [key, size] : Sprint) {
    // The sign and blanks that from_chars would pass over are not digits.
    const bool digits = !key.empty() && key.find_first_not_of("0123456789") == std::string::npos;
    built->push_back(sprint{digits ? sprintFrom(key) : 0, size});
  }
  // The map is ordered by text, where "128" comes before "64", so the steps must be sorted by
  // number. Stability keeps equal starts such as "0" and "00" in map order, and the later one then
  // decides the sprint length.
  std::stable_sort(built->begin(), built->end(),
                   [](const sprint& a, const sprint& b) { return a.from < b.from; });
  sprints_ = std::move(built);
  sprintsView_.store(sprints_.get(), std::memory_order_release);
  return *sprints_;
}

std::uint64_t BorConfig::CalculateSprintLength(std::uint64_t n) const {
  const sprints& s = asSprints();
  if (s.empty()) return 0;
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    // Each step runs up to, but not including, the next start: with 64 from block 0 and 16 from
    // block 256, block 255 gives 64 and block 256 gives 16.
    if (s[i].from <= n && n < s[i + 1].from) return s[i].size;
  }
  return s.back().size;
}

std::uint64_t BorConfig::CalculateSprintNumber(std::uint64_t n) const {
  const sprints& s = asSprints();
  if (s.empty() || n < s.front().from) return 0;
  // The steps that have begun by n, walked back from the latest.
  std::size_t begun = s.size();
  while (begun > 0 && s[begun - 1].from > n) --begun;
  std::uint64_t count = 0;
  std::uint64_t end = n;
  // Adds up the whole sprints of each step, from the latest back. With 64 from block 0 and 16 from
  // block 256, block 300 gives (300 - 256) / 16 = 2, then 256 / 64 = 4, so 6. A sprint cut short
  // by the next step is not counted.
  for (std::size_t i = begun; i-- > 0;) {
    if (s[i].size != 0) count += (end - s[i].from) / s[i].size;
    end = s[i].from;
  }
  // When the schedule starts after block 0, the blocks before it count as sprint 0, so the first
  // step opens with number 1.
  if (s.front().from > 0) ++count;
  return count;
}

}  // namespace ostrim::polygon::bor::borcfg
