#pragma once
// Help screens, the added `help` command and shell completion output.

#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/command.h"
#include "cli/context.h"

namespace ostrim::cli {

class App;

// The screens, as written to the application's writer.
std::string appHelpScreen(const App& app);
std::string groupHelpScreen(const Command& cmd);
std::string commandHelpScreen(const Command& cmd);
// The screen of a command level: group help when it has subcommands besides `help`, else
// command help.
std::string helpScreenOf(const Command& cmd);

void showAppHelp(const Context& ctx);
// Shows the application help and ends the process with `code`.
void showAppHelpAndExit(const Context& ctx, int code);
// Shows the help of the subcommand `name` of ctx's command (of the application at the top), or
// returns the exit error "No help topic for '...'" with status 3.
Error showCommandHelp(const Context& ctx, std::string_view name);
// The help screen of ctx's own level.
void showLevelHelp(const Context& ctx);

// The action of the `help` command and of commands without one.
Error helpAction(Context& ctx);
// A fresh `help` command (alias h).
Command helpCommand();

// Prints the completion candidates of ctx's level.
void showCompletions(const Context& ctx);

}  // namespace ostrim::cli
