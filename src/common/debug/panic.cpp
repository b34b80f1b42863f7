/*
 * Runs a function and logs an exception that escapes it. The stack is taken after unwinding, so it
 * begins at LogPanic, not at the throw.
 */
#include "common/debug/panic.h"

#include <exception>
#include <string>

#include "common/debug/stack.h"
#include "log/root.h"

namespace ostrim::common::debug {

void LogPanic(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    log::Error("catch panic", "err", std::string(e.what()), "stack", Stack());
  } catch (...) {
    log::Error("catch panic", "err", std::string("unknown exception"), "stack", Stack());
  }
}

}  // namespace ostrim::common::debug
