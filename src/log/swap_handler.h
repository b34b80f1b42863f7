#pragma once
// The replaceable handler cell every logger owns.

#include <atomic>
#include <mutex>
#include <vector>

#include "log/handler.h"

namespace ostrim::log {

// Each record loads the cell once, so a record made during a Swap goes wholly to the old or to
// the new handler. The read path takes no lock and touches no reference count: the handlers ever
// stored are kept alive for the cell's lifetime (Swap is rare: start-up and command set-up), so
// a reader can never see a handler being destroyed under it.
class SwapHandler final : public Handler {
 public:
  explicit SwapHandler(HandlerPtr h);

  ostrim::Error Log(Record& r) const override;
  bool enabled(Lvl l) const override;

  void Swap(HandlerPtr h);
  HandlerPtr Get() const;

 private:
  mutable std::mutex mu_;
  std::vector<HandlerPtr> kept_;  // every handler ever stored; the current one is last
  std::atomic<const Handler*> current_;
};

}  // namespace ostrim::log
