/*
 * Answers questions about a command's names, subcommands and flags for the dispatcher and the help
 * screens. The pointers handed out refer to elements of the command's own vectors, so they hold
 * until those vectors change.
 */
#include "cli/command.h"

#include <algorithm>

namespace ostrim::cli {

std::vector<std::string> Command::names() const {
  std::vector<std::string> out{name};
  out.insert(out.end(), aliases.begin(), aliases.end());
  return out;
}

bool Command::hasName(std::string_view n) const {
  return name == n || std::find(aliases.begin(), aliases.end(), n) != aliases.end();
}

// Hidden subcommands are found too; when two share a name, the earlier one wins.
const Command* Command::subcommand(std::string_view n) const {
  for (const Command& c : subcommands) {
    if (c.hasName(n)) return &c;
  }
  return nullptr;
}

std::vector<const Command*> Command::visibleSubcommands() const {
  std::vector<const Command*> out;
  for (const Command& c : subcommands) {
    if (!c.hidden) out.push_back(&c);
  }
  return out;
}

std::vector<const Flag*> Command::visibleFlags() const {
  std::vector<const Flag*> out;
  for (const Flag& f : flags) {
    if (!flagHidden(f)) out.push_back(&f);
  }
  return out;
}

// Hidden subcommands count as well, which decides between the group and the plain help screen.
bool Command::hasOwnSubcommands() const {
  return std::any_of(subcommands.begin(), subcommands.end(),
                     [](const Command& c) { return c.name != kHelpName; });
}

}  // namespace ostrim::cli
