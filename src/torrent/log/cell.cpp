/*
 * Guards one replaceable logger with a mutex and hands out copies.
 */
#include "torrent/log/cell.h"

namespace torrent::log {

Logger LoggerCell::Get() const {
  std::lock_guard lock(mu_);
  return logger_;
}

void LoggerCell::Set(Logger l) {
  std::lock_guard lock(mu_);
  logger_ = std::move(l);
}

void LoggerCell::SetHandlers(std::vector<HandlerPtr> handlers) {
  // One lock spans reading and storing, so a concurrent Set is not overwritten with stale data.
  std::lock_guard lock(mu_);
  logger_ = logger_.WithHandlers(std::move(handlers));
}

LoggerCell& Default() {
  static LoggerCell cell(Logger({StderrHandler()}));
  return cell;
}

}  // namespace torrent::log
