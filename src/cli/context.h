#pragma once
// The context of one command level of a run: its parsed flags and positional arguments, the
// command and application, the parent level, and the cancellation context handed down to actions.

#include <any>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "cli/command.h"
#include "cli/flag_set.h"

namespace ostrim::cli {

class App;

class Context {
 public:
  // The first level of a run.
  Context(const App& app, const Command& root, ostrim::Context cancel,
          const std::vector<std::string>& osArgs, bool shellComplete);
  // A level below parent; it starts with the parent's cancellation context as it is now.
  Context(const Context& parent, const Command& cmd);

  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const App& app() const { return *app_; }
  const Command& command() const { return *command_; }
  const Context* parent() const { return parent_; }
  bool isRoot() const { return parent_ == nullptr; }

  // Positional arguments after this level's flags.
  const std::vector<std::string>& args() const { return flags_.args(); }
  // The first positional argument, or the empty text.
  std::string firstArg() const;

  // A flag's value by name or alias, from this level or the nearest parent that defines it;
  // the empty text or false when no level on the path defines it.
  std::string stringValue(std::string_view name) const;
  bool boolValue(std::string_view name) const;
  // Whether the flag was given on the command line at this level or a parent.
  bool isSet(std::string_view name) const;

  // The cancellation context that actions pass on to their work.
  const ostrim::Context& context() const { return cancel_; }
  void setContext(ostrim::Context c) { cancel_ = std::move(c); }

  // Values carried for the levels below (looked up here, then in the parents).
  void setValue(int key, std::any v) { values_[key] = std::move(v); }
  const std::any* value(int key) const;

  // The whole argument list of the process, program name first.
  const std::vector<std::string>& osArgs() const { return *osArgs_; }
  bool shellComplete() const { return shellComplete_; }

  FlagSet& flagSet() { return flags_; }
  const FlagSet& flagSet() const { return flags_; }

 private:
  const App* app_;
  const Command* command_;
  const Context* parent_;
  ostrim::Context cancel_;
  const std::vector<std::string>* osArgs_;
  bool shellComplete_;
  FlagSet flags_;
  std::map<int, std::any> values_;
};

}  // namespace ostrim::cli
