#pragma once
// How much history the node keeps: per kind of data, the number of recent blocks kept.

#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>

namespace ostrim::ethdb::prune {

class BlockAmount {
 public:
  virtual ~BlockAmount() = default;
  virtual bool Enabled() const = 0;
  // The block up to which data may be pruned when the chain is at stageHead.
  virtual std::uint64_t PruneTo(std::uint64_t stageHead) const = 0;
  // The key under which the amount's kind is stored in the database.
  virtual std::string_view dbType() const = 0;
  virtual std::uint64_t toValue() const = 0;
  virtual bool useDefaultValue() const = 0;
};

// Keep this many recent blocks; the maximum value disables pruning.
class Distance final : public BlockAmount {
 public:
  static constexpr std::uint64_t kDisabled = std::numeric_limits<std::uint64_t>::max();

  constexpr explicit Distance(std::uint64_t blocks = kDisabled) : blocks_(blocks) {}
  constexpr std::uint64_t value() const { return blocks_; }

  bool Enabled() const override { return blocks_ != kDisabled; }
  // 0 below the distance, else stageHead minus it. A distance of 0 was never set: asking it
  // ends the process.
  std::uint64_t PruneTo(std::uint64_t stageHead) const override;
  std::string_view dbType() const override { return "older"; }
  std::uint64_t toValue() const override { return blocks_; }
  bool useDefaultValue() const override { return false; }

  friend constexpr bool operator==(const Distance&, const Distance&) = default;

 private:
  std::uint64_t blocks_;
};

struct Experiments {};

struct Mode {
  bool Initialised = false;
  std::shared_ptr<const BlockAmount> History;
  std::shared_ptr<const BlockAmount> Receipts;
  std::shared_ptr<const BlockAmount> TxIndex;
  std::shared_ptr<const BlockAmount> CallTraces;
  prune::Experiments Experiments;
};

// Initialised, with pruning disabled for every kind of data.
const Mode& DefaultMode();

}  // namespace ostrim::ethdb::prune
