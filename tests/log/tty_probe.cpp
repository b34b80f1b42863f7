// Logs through the root logger and both standard handlers, for tests that attach standard output
// and standard error to a terminal or to a file.

#include <cstdlib>

#include "log/root.h"

int main() {
  // Registered before the logger exists, so it runs after everything made later is torn down.
  std::atexit([] { ostrim::log::Warn("late warn at exit"); });
  ostrim::log::init();
  ostrim::log::Warn("root warn", "k", 1);
  ostrim::log::Info("root info");
  ostrim::log::NewLogger(ostrim::log::StdoutStreamHandler())->Info("to stdout", "k", 2);
  ostrim::log::NewLogger(ostrim::log::StderrStreamHandler())->Info("to stderr", "k", 3);
  return 0;
}
