#pragma once
// Command records: a named command with aliases, flags, subcommands, a before-hook and an action.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/flag.h"

namespace ostrim::cli {

class Context;

// An action or before-hook. An ExitError it returns ends the process at once with its status;
// any other error is returned from App::run.
using ActionFunc = std::function<Error(Context&)>;

struct Command {
  std::string name{};
  std::vector<std::string> aliases{};
  std::string usage{};
  std::string usageText{};  // replaces the generated USAGE line when set
  std::string argsUsage{};
  std::string helpName{};   // set from the parent's when empty
  bool hidden = false;
  std::vector<Flag> flags{};
  std::vector<Command> subcommands{};
  ActionFunc before{};
  ActionFunc action{};  // none: the command shows its help

  // The name first, then the aliases.
  std::vector<std::string> names() const;
  bool hasName(std::string_view n) const;
  // The subcommand with this name or alias (exact match), or nullptr.
  const Command* subcommand(std::string_view n) const;
  std::vector<const Command*> visibleSubcommands() const;
  std::vector<const Flag*> visibleFlags() const;
  // Whether it has subcommands other than the added `help`.
  bool hasOwnSubcommands() const;
};

inline constexpr std::string_view kHelpName = "help";
inline constexpr std::string_view kHelpAlias = "h";

}  // namespace ostrim::cli
