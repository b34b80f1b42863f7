#pragma once
// Parses one command level's flags the way Go's flag package does: "-name" and "--name" alike,
// "name=value" or the next argument as a string flag's value, a boolean flag set by its bare
// name or by "=value", parsing ends at the first argument that is not a flag or after "--".
// A flag given more than once keeps its last value.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "cli/flag.h"

namespace ostrim::cli {

class FlagSet {
 public:
  FlagSet() = default;
  explicit FlagSet(const std::vector<Flag>& flags);

  // On error, args() holds the arguments after the one that failed.
  Error parse(const std::vector<std::string>& args);

  // Positional arguments left after the flags.
  const std::vector<std::string>& args() const { return args_; }

  const Flag* lookup(std::string_view name) const;
  // The value of the flag with this name or alias; none when this set does not define it.
  std::optional<std::string> stringValue(std::string_view name) const;
  std::optional<bool> boolValue(std::string_view name) const;
  bool isSet(std::string_view name) const;

 private:
  int indexOf(std::string_view name) const;
  const std::vector<Flag>* flags_ = nullptr;
  std::vector<std::variant<std::string, bool>> values_;
  std::vector<bool> set_;
  std::vector<std::string> args_;
};

}  // namespace ostrim::cli
