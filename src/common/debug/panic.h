#pragma once
// The guard of background threads: an exception that escapes a thread's top-level function would
// end the whole process; the guard logs it instead and lets the thread end normally.

#include <functional>

namespace ostrim::common::debug {

// Runs body; an exception escaping it becomes one "catch panic" record at error level on the
// root logger, with the pairs "err" (the exception's text) and "stack", and is absorbed.
void LogPanic(const std::function<void()>& body);

}  // namespace ostrim::common::debug
