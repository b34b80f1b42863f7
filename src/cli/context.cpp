/*
 * Links the levels of a run into a chain from child to parent and looks up flags and carried
 * values along it. A level holds its own flag set and values, while the application, command,
 * parent and argument list are held by pointer and must outlive it.
 */
#include "cli/context.h"

namespace ostrim::cli {

Context::Context(const App& app, const Command& root, ostrim::Context cancel,
                 const std::vector<std::string>& osArgs, bool shellComplete)
    : app_(&app),
      command_(&root),
      parent_(nullptr),
      cancel_(std::move(cancel)),
      osArgs_(&osArgs),
      shellComplete_(shellComplete),
      flags_(root.flags) {}

Context::Context(const Context& parent, const Command& cmd)
    : app_(parent.app_),
      command_(&cmd),
      parent_(&parent),
      cancel_(parent.cancel_),
      osArgs_(parent.osArgs_),
      shellComplete_(parent.shellComplete_),
      flags_(cmd.flags) {}

std::string Context::firstArg() const { return args().empty() ? std::string() : args().front(); }

// The nearest level that defines the flag answers, even with its default: a child's unset "dir"
// hides a "dir" given to the parent.
std::string Context::stringValue(std::string_view name) const {
  for (const Context* c = this; c != nullptr; c = c->parent_) {
    if (auto v = c->flags_.stringValue(name)) return *v;
  }
  return {};
}

bool Context::boolValue(std::string_view name) const {
  for (const Context* c = this; c != nullptr; c = c->parent_) {
    if (auto v = c->flags_.boolValue(name)) return *v;
  }
  return false;
}

// Unlike the value lookups, this goes on past a level that defines the flag but was not given it.
bool Context::isSet(std::string_view name) const {
  for (const Context* c = this; c != nullptr; c = c->parent_) {
    if (c->flags_.isSet(name)) return true;
  }
  return false;
}

const std::any* Context::value(int key) const {
  for (const Context* c = this; c != nullptr; c = c->parent_) {
    if (auto it = c->values_.find(key); it != c->values_.end()) return &it->second;
  }
  return nullptr;
}

}  // namespace ostrim::cli
