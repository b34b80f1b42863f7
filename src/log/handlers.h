#pragma once
// The handler constructors. Each returns a new handler around the given inner handlers; the
// arguments are fixed at construction.

#include <functional>
#include <vector>

#include "log/handler.h"

namespace ostrim::log {

// Evaluates the record's lazy values on the calling thread, then, under a lock of its own,
// renders the record with the format and writes it with one Write. Returns the writer's error.
HandlerPtr StreamHandler(WriterPtr w, FormatPtr f);

// Serialises calls of the inner handler with a mutex of its own.
HandlerPtr SyncHandler(HandlerPtr h);

// Replaces every Lazy value of the record's context by its computed value. A failing evaluation
// leaves its error as the value, and the pair "LOG_ERROR" = "bad lazy" is appended once.
HandlerPtr LazyHandler(HandlerPtr h);

// Passes the records for which the predicate holds; drops the others without error.
HandlerPtr FilterHandler(std::function<bool(const Record&)> pred, HandlerPtr h);

// Passes records at least as severe as maxLvl (record level <= maxLvl).
HandlerPtr LvlFilterHandler(Lvl maxLvl, HandlerPtr h);

// Hands every record to each handler in order, ignores their errors and returns none.
HandlerPtr MultiHandler(std::vector<HandlerPtr> hs);

}  // namespace ostrim::log
