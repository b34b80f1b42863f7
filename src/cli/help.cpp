/*
 * Builds the help screens and the shell completion lists and writes them through the application's
 * writer. A screen is put together from name, usage, command and flag sections with raw tabs
 * between columns, and alignColumns then lays out the whole text. The screens read the root
 * command and the help names, so App::setup must have run. Help is reached through a flag, through
 * the help command, or as the action of a command that has none.
 */
#include "cli/help.h"

#include <cstdlib>

#include "base/format.h"
#include "cli/app.h"
#include "cli/exit_error.h"
#include "cli/tabwriter.h"

namespace ostrim::cli {
namespace {

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string nameSection(const Command& cmd) {
  std::string s = "NAME:\n   " + cmd.helpName;
  if (!cmd.usage.empty()) s += " - " + cmd.usage;
  return s + "\n";
}

std::string commandsSection(const Command& cmd) {
  const auto cmds = cmd.visibleSubcommands();
  // An empty result drops the heading along with the list.
  if (cmds.empty()) return {};
  std::string s = "\nCOMMANDS:\n";
  for (const Command* c : cmds) s += "   " + join(c->names(), ", ") + "\t" + c->usage + "\n";
  return s;
}

std::string flagsSection(const Command& cmd, std::string_view heading) {
  const auto flags = cmd.visibleFlags();
  if (flags.empty()) return {};
  std::string s = "\n" + std::string(heading) + ":\n";
  for (const Flag* f : flags) s += "   " + flagHelpLine(*f) + "\n";
  return s;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Whether the command line already gives the flag under any of its names ("-name", "--name",
// either with "=value"); the text being completed does not count.
bool flagGiven(const Flag& f, const std::vector<std::string>& osArgs) {
  // The list ends with the text being typed and the completion flag, so both are left out. For
  // {"app", "--dir", "x", "--v", "--generate-bash-completion"} typed is 3, and entries 1 and 2 are
  // looked at.
  const std::size_t typed = osArgs.size() >= 2 ? osArgs.size() - 2 : 0;
  for (std::size_t i = 1; i < typed; ++i) {
    std::string_view a = osArgs[i];
    if (!a.starts_with("-")) continue;
    a.remove_prefix(a.starts_with("--") ? 2 : 1);
    a = a.substr(0, a.find('='));
    if (!a.empty() && flagHasName(f, a)) return true;
  }
  return false;
}

void printCommandSuggestions(const Context& ctx) {
  const char* shell = std::getenv("SHELL");
  // For zsh a line is "name:usage"; for other shells, or with SHELL unset, it is the name alone.
  const bool zsh = shell != nullptr && endsWith(shell, "zsh");
  std::string out;
  for (const Command* c : ctx.command().visibleSubcommands()) {
    for (const std::string& n : c->names()) {
      out += zsh ? n + ":" + c->usage + "\n" : n + "\n";
    }
  }
  ctx.app().writer(out);
}

void printFlagSuggestions(const Context& ctx, std::string_view lastArg) {
  std::string_view cur = lastArg;
  // Strips at most two dashes, leaving the start of the name: "--ver" becomes "ver" and matches
  // "version". A lone "-" leaves nothing, which matches names of any length.
  for (int i = 0; i < 2 && !cur.empty() && cur.front() == '-'; ++i) cur.remove_prefix(1);
  const bool doubleDash = lastArg.starts_with("--");
  std::string out;
  for (const Flag* f : ctx.command().visibleFlags()) {
    // The whole command line is searched, so the same name given at a parent level also removes
    // the suggestion.
    if (flagGiven(*f, ctx.osArgs())) continue;
    for (const std::string& n : flagNames(*f)) {
      const bool oneLetter = RuneCount(n) == 1;
      // "--" asks for long names only.
      if (doubleDash && oneLetter) continue;
      // A name already typed in full is not offered again.
      if (n.starts_with(cur) && n != cur) {
        out += std::string(flagPrefix(n)) + n + "\n";
      }
    }
  }
  ctx.app().writer(out);
}

}  // namespace

std::string appHelpScreen(const App& app) {
  const Command& r = app.root();
  std::string s = nameSection(r);
  std::string usage = r.usageText;
  // With visible flags and no argsUsage this gives "app [global options] command [command options]
  // [arguments...]".
  if (usage.empty()) {
    usage = r.helpName + " ";
    if (!r.visibleFlags().empty()) usage += "[global options]";
    if (!r.subcommands.empty()) usage += " command [command options]";
    usage += " " + (r.argsUsage.empty() ? std::string("[arguments...]") : r.argsUsage);
  }
  s += "\nUSAGE:\n   " + usage + "\n";
  if (!app.version.empty()) s += "\nVERSION:\n   " + app.version + "\n";
  s += commandsSection(r);
  s += flagsSection(r, "GLOBAL OPTIONS");
  return alignColumns(s);
}

std::string groupHelpScreen(const Command& cmd) {
  std::string s = nameSection(cmd);
  std::string usage = cmd.usageText;
  if (usage.empty()) {
    usage = cmd.helpName + " command";
    if (!cmd.visibleFlags().empty()) usage += " [command options]";
    usage += " " + cmd.argsUsage;
  }
  s += "\nUSAGE:\n   " + usage + "\n";
  s += commandsSection(cmd);
  s += flagsSection(cmd, "OPTIONS");
  return alignColumns(s);
}

// Has no command list; helpScreenOf picks this screen when the added help is the only subcommand.
std::string commandHelpScreen(const Command& cmd) {
  std::string s = nameSection(cmd);
  std::string usage = cmd.usageText;
  if (usage.empty()) {
    usage = cmd.helpName;
    if (!cmd.visibleFlags().empty()) usage += " [command options]";
    if (!cmd.argsUsage.empty()) usage += " " + cmd.argsUsage;
  }
  s += "\nUSAGE:\n   " + usage + "\n";
  s += flagsSection(cmd, "OPTIONS");
  return alignColumns(s);
}

std::string helpScreenOf(const Command& cmd) {
  return cmd.hasOwnSubcommands() ? groupHelpScreen(cmd) : commandHelpScreen(cmd);
}

void showAppHelp(const Context& ctx) { ctx.app().writer(appHelpScreen(ctx.app())); }

void showAppHelpAndExit(const Context& ctx, int code) {
  showAppHelp(ctx);
  // Returns to the caller if the exiter has been replaced by one that returns.
  ctx.app().exiter(code);
}

Error showCommandHelp(const Context& ctx, std::string_view name) {
  if (const Command* c = ctx.command().subcommand(name)) {
    ctx.app().writer(helpScreenOf(*c));
    return {};
  }
  // Returned rather than acted on here: when help runs as an action, runLevel writes the message
  // and ends the process with status 3.
  return Exit(Sprintf("No help topic for '%v'", name), 3);
}

void showLevelHelp(const Context& ctx) {
  if (ctx.isRoot()) {
    showAppHelp(ctx);
  } else {
    ctx.app().writer(helpScreenOf(ctx.command()));
  }
}

Error helpAction(Context& ctx) {
  // The topic is the help command's own argument, looked up among its parent's commands.
  const std::string topic = ctx.firstArg();
  const Context* level = &ctx;
  // As the help command's action, ctx is the level of "help" itself, so the search moves up one:
  // "app help db" looks for "db" in the root. Otherwise ctx is already the level to describe.
  if (ctx.command().hasName(kHelpName) && ctx.parent() != nullptr) level = ctx.parent();
  // A command without an action also comes here, so a word after it that names no subcommand is
  // reported as an unknown topic.
  if (!topic.empty()) return showCommandHelp(*level, topic);
  showLevelHelp(*level);
  return {};
}

// Setup puts a copy into each level that lacks one, so "app db help get" works as well as "app
// help db".
Command helpCommand() {
  return Command{
      .name = std::string(kHelpName),
      .aliases = {std::string(kHelpAlias)},
      .usage = "Shows a list of commands or help for one command",
      .argsUsage = "[command]",
      .action = helpAction,
  };
}

void showCompletions(const Context& ctx) {
  const auto& osArgs = ctx.osArgs();
  // The text being completed stands just before the completion flag. With only two entries that
  // place holds the program name, hence the test for more than two.
  const std::string lastArg = osArgs.size() > 2 ? osArgs[osArgs.size() - 2] : std::string();
  if (lastArg.starts_with("-")) {
    printFlagSuggestions(ctx, lastArg);
  } else {
    printCommandSuggestions(ctx);
  }
}

}  // namespace ostrim::cli
