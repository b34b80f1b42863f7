#pragma once
// Runs discovery tasks side by side and keeps the first back end one of them finds.

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "base/context.h"
#include "p2p/nat/interface.h"

namespace ostrim::p2p::nat {

// A discovery task: a back end, or none. It should give up soon after ctx ends.
using DiscoverFunc = std::function<InterfacePtr(const Context& ctx)>;

// Starts every task on a thread of its own and returns the first back end any of them reports,
// taking one result per task: none when every task reported none, when the deadline (if any)
// passed first, or when parent ended. A task that ends by an exception counts as none (the
// exception is logged). Before returning, the tasks still running are cancelled through their
// context and joined, so no task outlives the call.
InterfacePtr FirstFound(const Context& parent, std::vector<DiscoverFunc> tasks,
                        std::optional<Context::Clock::duration> deadline = std::nullopt);

}  // namespace ostrim::p2p::nat
