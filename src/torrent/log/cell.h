#pragma once
// Process-wide loggers that start-up code may rewire: a cell holds one logger, engine packages copy
// it when they derive their own, and installation replaces what later copies will see.

#include <mutex>
#include <vector>

#include "torrent/log/logger.h"

namespace torrent::log {

class LoggerCell {
 public:
  explicit LoggerCell(Logger initial) : logger_(std::move(initial)) {}

  Logger Get() const;
  void Set(Logger l);
  // Replaces the whole handler list, keeping names, contexts and default level.
  void SetHandlers(std::vector<HandlerPtr> handlers);

 private:
  mutable std::mutex mu_;
  Logger logger_;
};

// The engine's default logger: unnamed, default level Info, and StderrHandler() until start-up
// installs something else.
LoggerCell& Default();

}  // namespace torrent::log
