#pragma once
// The application: the first command level, with the version line, the added `help` command and
// `help`/`version` flags, help screens and shell completion.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "cli/command.h"
#include "cli/context.h"
#include "cli/flag.h"

namespace ostrim::cli {

using Writer = std::function<void(std::string_view)>;

class App {
 public:
  App();

  std::string name;  // empty: the program file's name
  std::string helpName;
  std::string usage;
  std::string usageText;
  std::string argsUsage;
  std::string version;
  bool enableBashCompletion = false;
  std::vector<Command> commands;
  std::vector<Flag> flags;
  ActionFunc action;  // runs when no argument names a command

  Writer writer;     // help, version and completion: standard output
  Writer errWriter;  // standard error
  // Ends the process; tests may replace it with one that returns.
  std::function<void(int)> exiter;

  // Runs one command line (program name first). Returns the error main reports; an ExitError
  // from an action or before-hook ends the process through `exiter` instead.
  Error run(const ostrim::Context& ctx, const std::vector<std::string>& args);

  // The application as a command level, after set-up (valid during and after run).
  const Command& root() const { return root_; }

  // Writes the message of an ExitError and calls the exiter with its status; other errors pass.
  void handleExitCoder(const Error& err) const;

 private:
  void setup(const std::vector<std::string>& args);
  Error runLevel(Context& ctx, const std::vector<std::string>& args) const;

  Command root_;
  bool setUp_ = false;
};

// Flushes the standard streams and ends the process with status code, without exit handlers.
[[noreturn]] void exitProcess(int code);

}  // namespace ostrim::cli
