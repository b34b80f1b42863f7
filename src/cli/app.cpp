/*
 * Runs a command line down a tree of commands. A run first rebuilds the root command from the
 * public fields and adds help entries down the tree, then walks it recursively: a level parses its
 * own flags, and its first positional argument either picks the next level or stays an argument of
 * the action. Contexts live on the stack and point at their parent, so a level stays alive while
 * those below it run.
 */
#include "cli/app.h"

#include <cstdio>
#include <cstdlib>

#include "base/format.h"
#include "cli/exit_error.h"
#include "cli/help.h"

namespace ostrim::cli {
namespace {

constexpr std::string_view kCompletionFlag = "--generate-bash-completion";

bool hasFlagNamed(const std::vector<Flag>& flags, std::string_view name) {
  for (const Flag& f : flags) {
    if (flagHasName(f, name)) return true;
  }
  return false;
}

// Works from parent to child because a helpName is built on the one above: application "x",
// command "db" and its subcommand "get" give "x db get".
void setupCommand(Command& cmd, const std::string& parentHelpName) {
  if (cmd.helpName.empty()) cmd.helpName = parentHelpName + " " + cmd.name;
  // The help command itself gets the flag but no help command of its own.
  if (cmd.name != kHelpName && cmd.subcommand(kHelpName) == nullptr) {
    cmd.subcommands.push_back(helpCommand());
  }
  // Appended last, and lookups take the first match, so a command's own flag with the alias "h"
  // keeps that letter.
  if (!hasFlagNamed(cmd.flags, "help")) cmd.flags.emplace_back(helpFlag());
  for (Command& sub : cmd.subcommands) setupCommand(sub, cmd.helpName);
}

std::string baseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

void exitProcess(int code) {
  // _Exit does not flush the stdio buffers, so text still held in them would be lost without these
  // calls.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

App::App()
    : writer([](std::string_view s) { writeAll(stdout, s); }),
      errWriter([](std::string_view s) { writeAll(stderr, s); }),
      exiter([](int code) { exitProcess(code); }) {}

void App::setup(const std::vector<std::string>& args) {
  if (name.empty() && !args.empty()) name = baseName(args.front());
  root_ = Command{
      .name = name,
      .usage = usage,
      .usageText = usageText,
      .argsUsage = argsUsage,
      .helpName = helpName.empty() ? name : helpName,
      .flags = flags,
      .subcommands = commands,
      .action = action,
  };
  if (root_.subcommand(kHelpName) == nullptr) root_.subcommands.push_back(helpCommand());
  if (!hasFlagNamed(root_.flags, "help")) root_.flags.emplace_back(helpFlag());
  if (!version.empty() && !hasFlagNamed(root_.flags, "version")) {
    root_.flags.emplace_back(versionFlag());
  }
  for (Command& sub : root_.subcommands) setupCommand(sub, root_.helpName);
}

Error App::run(const ostrim::Context& ctx, const std::vector<std::string>& args) {
  setup(args);
  std::vector<std::string> rest;
  if (!args.empty()) rest.assign(args.begin() + 1, args.end());
  bool complete = false;
  if (enableBashCompletion && !rest.empty() && rest.back() == kCompletionFlag) {
    // Taken out so that the parser does not see it. The context's osArgs still ends with it, which
    // the completion code counts on.
    rest.pop_back();
    complete = true;
  }
  Context top(*this, root_, ctx, args, complete);
  return runLevel(top, rest);
}

Error App::runLevel(Context& ctx, const std::vector<std::string>& args) const {
  const Command& cmd = ctx.command();
  const Error parseErr = ctx.flagSet().parse(args);

  // Needs at least one positional argument: the first is the subcommand's name and is dropped from
  // what the child parses.
  const auto descend = [&](const Command& sub) {
    Context child(ctx, sub);
    const std::vector<std::string> subArgs(ctx.args().begin() + 1, ctx.args().end());
    return runLevel(child, subArgs);
  };

  if (ctx.shellComplete()) {
    // Completion ignores malformed flags: the line is still being typed.
    if (!ctx.args().empty()) {
      if (const Command* sub = cmd.subcommand(ctx.args().front())) return descend(*sub);
    }
    showCompletions(ctx);
    return {};
  }
  if (parseErr) {
    writer("Incorrect Usage: " + parseErr.message() + "\n\n");
    showLevelHelp(ctx);
    return parseErr;
  }
  if (ctx.flagSet().boolValue("help").value_or(false)) return helpAction(ctx);
  if (ctx.isRoot() && ctx.flagSet().boolValue("version").value_or(false)) {
    writer(Sprintf("%v version %v\n", name, version));
    return {};
  }
  // Runs before a child context is made, so a cancellation context set by the hook reaches the
  // levels below. An error stops the descent.
  if (cmd.before) {
    if (Error err = cmd.before(ctx)) {
      handleExitCoder(err);
      return err;
    }
  }
  // A word that names no subcommand falls through and stays in args() for the action.
  if (!ctx.args().empty()) {
    if (const Command* sub = cmd.subcommand(ctx.args().front())) return descend(*sub);
  }
  const ActionFunc& action = cmd.action ? cmd.action : ActionFunc(helpAction);
  Error err = action(ctx);
  // Parents return the result of descend untouched, so an action's error is handled once, at the
  // level that ran it.
  handleExitCoder(err);
  return err;
}

void App::handleExitCoder(const Error& err) const {
  const auto* exit = As<ExitError>(err);
  if (exit == nullptr) return;
  const std::string msg = exit->message();
  if (!msg.empty()) errWriter(msg + "\n");
  exiter(exit->exitCode());
}

}  // namespace ostrim::cli
