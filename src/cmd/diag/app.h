#pragma once
// The diagnostics application record.

#include "base/error.h"
#include "cli/app.h"
#include "cli/context.h"

namespace ostrim::cmd::diag {

// The application with its three commands, each with the start-up hook.
cli::App newApp();

// Runs when no argument names a command: names the commands on standard error, shows the
// application help and ends the process with status 1.
Error unknownCommandAction(cli::Context& ctx);

}  // namespace ostrim::cmd::diag
