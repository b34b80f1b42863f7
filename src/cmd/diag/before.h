#pragma once
// The start-up hook of diag's top-level commands: the command's logger, a cancellable context
// for its requests, and the thread that answers SIGTERM and SIGINT.

#include <functional>

#include "base/error.h"
#include "cli/context.h"
#include "log/logger.h"

namespace ostrim::cmd::diag {

// Where the hook leaves the command's logger in the command context.
inline constexpr int loggerKey = 0;

// Blocks (or unblocks) SIGTERM and SIGINT in the calling thread. Threads started afterwards
// inherit the mask, so a signal blocked in every thread waits for the watcher's sigwait.
void blockTerminationSignals();
void unblockTerminationSignals();

// The command's logger: errors only, on standard error; no log file.
log::LoggerPtr setupLogger(const cli::Context& ctx);

// Sets up the logger and the cancellable context, and starts the signal watcher.
Error commandBefore(cli::Context& ctx);

// Waits for the first SIGTERM or SIGINT (blocked beforehand by the caller): SIGTERM cancels the
// command's requests, SIGINT ends the process at once with status 254. Later signals stay blocked
// and are dropped.
void handleTerminationSignals(std::function<void()> cancel, log::LoggerPtr logger);

// The logger the hook stored for ctx's run, or nullptr when the hook did not run.
log::LoggerPtr commandLogger(const cli::Context& ctx);

}  // namespace ostrim::cmd::diag
