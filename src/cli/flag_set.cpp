/*
 * Turns a level's arguments into flag values and positional arguments. Values start as the
 * defaults and are overwritten as flags are parsed, so lookups also work before parsing. The flag
 * records, values and set marks are parallel arrays sharing one index. The flag vector is held by
 * pointer, so it must outlive the set and keep its size and order.
 */
#include "cli/flag_set.h"

#include "base/format.h"

namespace ostrim::cli {
namespace {

// strconv.ParseBool's spellings.
std::optional<bool> parseBool(std::string_view s) {
  // Only these spellings count; "yes" or "tRUE" is refused.
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return std::nullopt;
}

}  // namespace

FlagSet::FlagSet(const std::vector<Flag>& flags) : flags_(&flags), set_(flags.size(), false) {
  values_.reserve(flags.size());
  for (const Flag& f : flags) {
    if (const auto* s = std::get_if<StringFlag>(&f)) {
      values_.emplace_back(s->value);
    } else {
      values_.emplace_back(std::get<BoolFlag>(f).value);
    }
  }
}

int FlagSet::indexOf(std::string_view name) const {
  // A default-constructed set has no flag vector and finds nothing.
  if (flags_ == nullptr) return -1;
  for (std::size_t i = 0; i < flags_->size(); ++i) {
    if (flagHasName((*flags_)[i], name)) return static_cast<int>(i);
  }
  return -1;
}

const Flag* FlagSet::lookup(std::string_view name) const {
  const int i = indexOf(name);
  return i < 0 ? nullptr : &(*flags_)[static_cast<std::size_t>(i)];
}

Error FlagSet::parse(const std::vector<std::string>& args) {
  std::size_t pos = 0;
  // Reads pos at the time of the call, so each way out of parse must call it once pos is right.
  const auto rest = [&] { args_.assign(args.begin() + static_cast<std::ptrdiff_t>(pos), args.end()); };
  while (pos < args.size()) {
    const std::string& s = args[pos];
    // An empty argument or a lone "-" is positional and ends the flags.
    if (s.size() < 2 || s[0] != '-') break;
    std::size_t minuses = 1;
    if (s[1] == '-') {
      minuses = 2;
      if (s.size() == 2) {
        // The "--" itself is skipped, so it does not appear among the positional arguments.
        ++pos;
        break;
      }
    }
    std::string_view name = std::string_view(s).substr(minuses);
    // Refuses forms such as "---x" and "-=x". As pos has not moved yet, args() then begins with
    // the malformed argument itself.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      rest();
      return Errorf("bad flag syntax: %s", s);
    }
    ++pos;
    bool hasValue = false;
    std::string value;
    // Splits at the first "=": "--a=b=c" sets a to "b=c", and "--a=" gives an empty value that
    // still counts as given.
    if (const auto eq = name.find('=', 1); eq != std::string_view::npos) {
      value = std::string(name.substr(eq + 1));
      hasValue = true;
      name = name.substr(0, eq);
    }
    const int idx = indexOf(name);
    if (idx < 0) {
      rest();
      return Errorf("flag provided but not defined: -%s", name);
    }
    const auto i = static_cast<std::size_t>(idx);
    const Flag& flag = (*flags_)[i];
    // A switch does not take the next argument: in "-v false" the word "false" is positional and
    // ends the flags.
    if (std::holds_alternative<BoolFlag>(flag)) {
      bool v = true;
      if (hasValue) {
        const auto parsed = parseBool(value);
        if (!parsed) {
          rest();
          return Errorf("invalid boolean value %q for -%s: parse error", value, name);
        }
        v = *parsed;
      }
      values_[i] = v;
    } else {
      // The next argument is taken whatever it looks like, so "--dir -x" sets dir to "-x".
      if (!hasValue && pos < args.size()) {
        value = args[pos++];
        hasValue = true;
      }
      if (!hasValue) {
        rest();
        return Errorf("flag needs an argument: -%s", name);
      }
      // Defaults do not pass through this check; it sees just the values given on the command
      // line.
      if (const auto& validate = std::get<StringFlag>(flag).validate) {
        if (Error err = validate(value)) {
          rest();
          return Errorf("invalid value %q for flag -%s: %v", value, name, err);
        }
      }
      values_[i] = value;
    }
    set_[i] = true;
  }
  rest();
  return {};
}

std::optional<std::string> FlagSet::stringValue(std::string_view name) const {
  const int i = indexOf(name);
  if (i < 0) return std::nullopt;
  const auto& v = values_[static_cast<std::size_t>(i)];
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return std::get<bool>(v) ? "true" : "false";
}

std::optional<bool> FlagSet::boolValue(std::string_view name) const {
  const int i = indexOf(name);
  // None, as opposed to false, tells the context to go on to the parent level.
  if (i < 0) return std::nullopt;
  const auto& v = values_[static_cast<std::size_t>(i)];
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  return parseBool(std::get<std::string>(v)).value_or(false);
}

bool FlagSet::isSet(std::string_view name) const {
  const int i = indexOf(name);
  return i >= 0 && set_[static_cast<std::size_t>(i)];
}

}  // namespace ostrim::cli
