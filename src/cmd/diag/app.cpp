/*
 * Assembles the diag application record and supplies the action that runs when no command matches.
 * That action lists the visible command names and the first argument on the error writer, then
 * shows the help and exits.
 */
#include "cmd/diag/app.h"

#include "base/format.h"
#include "cli/help.h"
#include "cmd/diag/before.h"
#include "cmd/diag/commands.h"
#include "params/version.h"

namespace ostrim::cmd::diag {

cli::App newApp() {
  cli::App app;
  app.name = "diagnostics";
  app.version = params::VersionWithCommit(params::GitCommit());
  app.enableBashCompletion = true;
  app.commands = {DownloaderCommand(), StagesCommand(), DatabasesCommand()};
  app.flags = {};
  app.helpName = "Ostrim Diagnostics";
  app.usage = "Display diagnostic output for a running ostrim node";
  app.usageText = "diag [command] [flags]";
  app.action = unknownCommandAction;
  // Only the top-level records get the hook here; nested ones such as `current` are left without
  // one.
  for (cli::Command& c : app.commands) c.before = commandBefore;
  return app;
}

Error unknownCommandAction(cli::Context& ctx) {
  std::vector<std::string> names;
  for (const cli::Command* c : ctx.app().root().visibleSubcommands()) names.push_back(c->name);
  ctx.app().errWriter(
      Sprintf("Command '%s' not found. Available commands: %s\n", ctx.firstArg(), names));
  // Ends the process, so the message above has to be written first.
  cli::showAppHelpAndExit(ctx, 1);
  return {};
}

}  // namespace ostrim::cmd::diag
