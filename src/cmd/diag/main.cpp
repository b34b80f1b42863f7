#include <cstdio>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/format.h"
#include "cli/app.h"
#include "cmd/diag/app.h"
#include "cmd/diag/before.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
  // Unbuffered, so that an exit on SIGINT loses nothing already printed.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // Threads that start-up may launch inherit the blocked mask; afterwards only this thread can
  // take the signals, with their default effect, until a command's hook starts the watcher.
  ostrim::cmd::diag::blockTerminationSignals();
  ostrim::startup();
  ostrim::cmd::diag::unblockTerminationSignals();

  const std::vector<std::string> args(argv, argv + argc);
  ostrim::cli::App app = ostrim::cmd::diag::newApp();
  if (const ostrim::Error err = app.run(ostrim::Context::Background(), args)) {
    ostrim::Fprintf(stderr, "%v\n", err);
    ostrim::cli::exitProcess(1);
  }
  ostrim::cli::exitProcess(0);
}
