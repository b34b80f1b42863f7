/*
 * Computes the block up to which data may be pruned, and supplies the default mode, which prunes
 * nothing.
 */
#include "ethdb/prune/prune.h"

#include "base/fatal.h"

namespace ostrim::ethdb::prune {

std::uint64_t Distance::PruneTo(std::uint64_t stageHead) const {
  if (blocks_ == 0) fatal("pruning distance were not set");
  // Keeps the unsigned subtraction from wrapping: head 100 with distance 30 gives 70, with
  // distance 500 gives 0.
  if (stageHead <= blocks_) return 0;
  return stageHead - blocks_;
}

const Mode& DefaultMode() {
  static const Mode mode = [] {
    // A default-built Distance holds kDisabled; the four kinds share this one immutable object.
    const auto disabled = std::make_shared<const Distance>();
    return Mode{.Initialised = true,
                .History = disabled,
                .Receipts = disabled,
                .TxIndex = disabled,
                .CallTraces = disabled,
                .Experiments = {}};
  }();
  return mode;
}

}  // namespace ostrim::ethdb::prune
