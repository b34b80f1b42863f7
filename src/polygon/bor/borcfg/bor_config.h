#pragma once
// The bor engine's settings of a Polygon network: its schedules (block period, producer delay,
// sprint length, backup multiplier, state-sync delay), its system contracts, the code upgrades
// applied at given blocks and the blocks of its own forks.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_decode.h"
#include "chain/block_keyed.h"
#include "chain/bor_config.h"
#include "chain/fork.h"

namespace ostrim::polygon::bor::borcfg {

// One step of the sprint schedule: the sprint length from block `from` on.
struct sprint {
  std::uint64_t from = 0;
  std::uint64_t size = 0;
  friend bool operator==(const sprint&, const sprint&) = default;
};

// Sprint steps ordered by `from`, ascending.
using sprints = std::vector<sprint>;

// The fields as they are read from and written to JSON.
struct BorConfigFields {
  chain::BlockKeyedMap<std::uint64_t> Period;         // block period, seconds
  chain::BlockKeyedMap<std::uint64_t> ProducerDelay;  // producer delay, seconds
  chain::BlockKeyedMap<std::uint64_t> Sprint;         // sprint length, blocks
  chain::BlockKeyedMap<std::uint64_t> BackupMultiplier;
  std::string ValidatorContract;
  std::string StateReceiverContract;
  // Per-block override of the number of state-sync records.
  std::map<std::string, std::int64_t> OverrideStateSyncRecords;
  // Allocations (genesis-allocation form) applied at a block, kept as they stand.
  std::map<std::string, JsonRawMessage> BlockAlloc;
  chain::ForkValue JaipurBlock;
  chain::ForkValue DelhiBlock;
  chain::ForkValue IndoreBlock;
  chain::ForkValue AgraBlock;
  chain::ForkValue NapoliBlock;
  chain::BlockKeyedMap<std::uint64_t> StateSyncConfirmationDelay;  // seconds

  static constexpr auto jsonFields() {
    using F = BorConfigFields;
    return JsonFields(JsonField("period", &F::Period),
                      JsonField("producerDelay", &F::ProducerDelay),
                      JsonField("sprint", &F::Sprint),
                      JsonField("backupMultiplier", &F::BackupMultiplier),
                      JsonField("validatorContract", &F::ValidatorContract),
                      JsonField("stateReceiverContract", &F::StateReceiverContract),
                      JsonField("overrideStateSyncRecords", &F::OverrideStateSyncRecords),
                      JsonField("blockAlloc", &F::BlockAlloc),
                      JsonField("jaipurBlock", &F::JaipurBlock),
                      JsonField("delhiBlock", &F::DelhiBlock),
                      JsonField("indoreBlock", &F::IndoreBlock),
                      JsonField("agraBlock", &F::AgraBlock),
                      JsonField("napoliBlock", &F::NapoliBlock),
                      JsonField("stateSyncConfirmationDelay", &F::StateSyncConfirmationDelay));
  }
  static std::string_view goTypeName() { return "borcfg.BorConfig"; }
  friend bool operator==(const BorConfigFields&, const BorConfigFields&) = default;
};

// "bor config: empty sprint schedule": a sprint length is asked for every block.
const Error& ErrEmptySprint();
// "bor config: sprint length of 0": the sprint count divides by it.
const Error& ErrZeroSprint();

class BorConfig final : public BorConfigFields, public chain::BorConfig {
 public:
  BorConfig() = default;
  explicit BorConfig(BorConfigFields fields) : BorConfigFields(std::move(fields)) {}
  // A copy keeps the source's sprint schedule as far as it is built.
  BorConfig(const BorConfig& o);
  BorConfig& operator=(const BorConfig& o);

  // Reads the JSON object. Besides the JSON errors, a schedule key that is not a block number, an
  // empty sprint schedule and a sprint length of 0 are refused: nothing that asks the schedule
  // could answer for them. The value may be partly set on error.
  Error UnmarshalJSON(std::string_view raw);
  Result<std::string> MarshalJSON() const;

  // Schedules at block n: the value of the greatest key at or below n, or of the greatest key when
  // n is below them all; 0 for an empty schedule.
  std::uint64_t CalculatePeriod(std::uint64_t n) const;
  std::uint64_t CalculateProducerDelay(std::uint64_t n) const;
  std::uint64_t CalculateBackupMultiplier(std::uint64_t n) const;
  std::uint64_t CalculateStateSyncDelay(std::uint64_t n) const;
  // The sprint length in force at n (by the same rule; 0 without a schedule).
  std::uint64_t CalculateSprintLength(std::uint64_t n) const;
  // Whole sprints from the start of the chain up to n.
  std::uint64_t CalculateSprintNumber(std::uint64_t n) const;

  bool IsJaipur(std::uint64_t n) const { return chain::isForked(JaipurBlock, n); }
  bool IsDelhi(std::uint64_t n) const { return chain::isForked(DelhiBlock, n); }
  bool IsIndore(std::uint64_t n) const { return chain::isForked(IndoreBlock, n); }
  bool IsAgra(std::uint64_t n) const override { return chain::isForked(AgraBlock, n); }
  bool IsNapoli(std::uint64_t n) const override { return chain::isForked(NapoliBlock, n); }
  const math::BigInt* GetAgraBlock() const override { return AgraBlock ? &*AgraBlock : nullptr; }
  const math::BigInt* GetNapoliBlock() const override {
    return NapoliBlock ? &*NapoliBlock : nullptr;
  }
  std::string String() const override { return "bor"; }

  static std::string_view goTypeName() { return "borcfg.BorConfig"; }

 private:
  // The sprint schedule, built from Sprint on first use and kept: later changes to Sprint are not
  // seen. Readers never see it half built.
  const sprints& asSprints() const;

  mutable std::mutex sprintsMu_;
  mutable std::atomic<const sprints*> sprintsView_{nullptr};
  mutable std::shared_ptr<const sprints> sprints_;
};

}  // namespace ostrim::polygon::bor::borcfg
