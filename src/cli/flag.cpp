/*
 * Gives the two kinds of flag record one set of helpers by visiting the variant, and writes a
 * flag's line for the help screen. The visitors use the fields both records share, so a further
 * kind would need name, aliases, usage and hidden too.
 */
#include "cli/flag.h"

#include <algorithm>

#include "base/format.h"

namespace ostrim::cli {
namespace {

template <class F>
std::vector<std::string> namesOf(const F& f) {
  std::vector<std::string> out{f.name};
  out.insert(out.end(), f.aliases.begin(), f.aliases.end());
  return out;
}

// A back-quoted word in the usage names the value ("load `FILE`" shows "--config FILE").
std::pair<std::string, std::string> unquoteUsage(const std::string& usage) {
  const auto open = usage.find('`');
  // Without a pair of back-quotes the usage comes back unchanged and the name is empty.
  if (open == std::string::npos) return {"", usage};
  const auto close = usage.find('`', open + 1);
  if (close == std::string::npos) return {"", usage};
  std::string name = usage.substr(open + 1, close - open - 1);
  // Just the first pair of quotes is dropped, and the word stays: "load `FILE` now" gives "FILE"
  // and "load FILE now".
  std::string rest = usage.substr(0, open) + name + usage.substr(close + 1);
  return {std::move(name), std::move(rest)};
}

std::string trimSpace(std::string_view s) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::vector<std::string> flagNames(const Flag& f) {
  return std::visit([](const auto& x) { return namesOf(x); }, f);
}

const std::string& flagName(const Flag& f) {
  // The explicit return type matters: without it the lambda would return a copy, and the reference
  // handed out would dangle.
  return std::visit([](const auto& x) -> const std::string& { return x.name; }, f);
}

bool flagHasName(const Flag& f, std::string_view name) {
  return std::visit(
      [&](const auto& x) {
        return x.name == name ||
               std::find(x.aliases.begin(), x.aliases.end(), name) != x.aliases.end();
      },
      f);
}

bool flagHidden(const Flag& f) {
  return std::visit([](const auto& x) { return x.hidden; }, f);
}

bool flagTakesValue(const Flag& f) { return std::holds_alternative<StringFlag>(f); }

std::string_view flagPrefix(std::string_view name) { return RuneCount(name) == 1 ? "-" : "--"; }

std::string flagHelpLine(const Flag& f) {
  const std::string& rawUsage = std::visit([](const auto& x) -> const std::string& { return x.usage; }, f);
  auto [placeholder, usage] = unquoteUsage(rawUsage);
  std::string defaultText;
  if (const auto* s = std::get_if<StringFlag>(&f)) {
    // A string flag shows that it takes a value even when its usage names none. A switch gets no
    // placeholder unless its usage quotes one.
    if (placeholder.empty()) placeholder = "value";
    if (!s->value.empty()) defaultText = " (default: " + Quote(s->value) + ")";
  } else if (std::get<BoolFlag>(f).value) {
    // A switch that is off by default says nothing; one that is on says so.
    defaultText = " (default: true)";
  }
  std::string names;
  // The placeholder follows each name, as in "--config FILE, -c FILE".
  for (const std::string& n : flagNames(f)) {
    if (!names.empty()) names += ", ";
    names += flagPrefix(n);
    names += n;
    if (!placeholder.empty()) names += " " + placeholder;
  }
  // With an empty usage the text would start with the space before "(default", hence the trim.
  return names + "\t" + trimSpace(usage + defaultText);
}

BoolFlag helpFlag() { return BoolFlag{.name = "help", .aliases = {"h"}, .usage = "show help"}; }

BoolFlag versionFlag() {
  return BoolFlag{.name = "version", .aliases = {"v"}, .usage = "print the version"};
}

}  // namespace ostrim::cli
