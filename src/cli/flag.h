#pragma once
// Flag records: a string or a boolean option of a command, with its aliases, usage and default.
// The records are plain values; a command keeps its own copies.

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace ostrim::cli {

struct StringFlag {
  std::string name{};
  std::vector<std::string> aliases{};
  std::string usage{};
  std::string value{};  // the default
  bool hidden = false;
  // Checks a value given on the command line; an error makes it a usage error.
  std::function<Error(std::string_view)> validate{};
};

struct BoolFlag {
  std::string name{};
  std::vector<std::string> aliases{};
  std::string usage{};
  bool value = false;  // the default
  bool hidden = false;
};

using Flag = std::variant<StringFlag, BoolFlag>;

// The name first, then the aliases.
std::vector<std::string> flagNames(const Flag& f);
const std::string& flagName(const Flag& f);
bool flagHasName(const Flag& f, std::string_view name);
bool flagHidden(const Flag& f);
bool flagTakesValue(const Flag& f);

// "-" for a one-letter name, "--" otherwise.
std::string_view flagPrefix(std::string_view name);

// The flag's line in a help screen: the dashed names (with " value" for a string flag) joined by
// ", ", a tab, then the usage and the default; the tab is resolved by alignColumns.
std::string flagHelpLine(const Flag& f);

// The `help` flag every command receives and the `version` flag of the application.
BoolFlag helpFlag();
BoolFlag versionFlag();

}  // namespace ostrim::cli
