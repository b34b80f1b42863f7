#include "cmd/diag/before.h"

#include <signal.h>

#include <cstdlib>
#include <thread>

#include "logging/setup.h"

namespace ostrim::cmd::diag {
namespace {

sigset_t terminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void blockTerminationSignals() {
  const sigset_t set = terminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void unblockTerminationSignals() {
  const sigset_t set = terminationSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

log::LoggerPtr setupLogger(const cli::Context& ctx) {
  return logging::SetupLoggerCtx("diagnostics-" + ctx.command().name,
                                 logging::FlagLookup::Of(ctx), log::LvlError, log::LvlInfo,
                                 false);
}

Error commandBefore(cli::Context& ctx) {
  log::LoggerPtr logger = setupLogger(ctx);
  ctx.setValue(loggerKey, logger);
  auto [cancellable, cancel] = Context::WithCancel(ctx.context());
  ctx.setContext(std::move(cancellable));
  // Blocked here, on the main thread, so that every thread started from now on (the watcher,
  // the HTTP client's resolver) inherits the mask and only the watcher takes these signals.
  blockTerminationSignals();
  std::thread(handleTerminationSignals, std::move(cancel), std::move(logger)).detach();
  return {};
}

void handleTerminationSignals(std::function<void()> cancel, log::LoggerPtr logger) {
  const sigset_t set = terminationSignals();
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  if (sig == SIGTERM) {
    logger->Info("Stopping");
    cancel();
    return;
  }
  logger->Info("Terminating");
  // Standard output is unbuffered, so nothing written is lost by skipping the exit handlers.
  std::_Exit(-2);
}

log::LoggerPtr commandLogger(const cli::Context& ctx) {
  const std::any* v = ctx.value(loggerKey);
  if (v == nullptr) return nullptr;
  const auto* logger = std::any_cast<log::LoggerPtr>(v);
  return logger ? *logger : nullptr;
}

}  // namespace ostrim::cmd::diag
