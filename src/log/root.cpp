#include "log/root.h"

#include <unistd.h>

#include "base/immortal.h"
#include "log/formats.h"
#include "log/handlers.h"

namespace ostrim::log {
namespace {

struct RootState {
  HandlerPtr stdoutHandler;
  HandlerPtr stderrHandler;
  LoggerPtr root;
};

// A stream is a terminal when the terminal-attributes query on its descriptor succeeds.
bool isTerminal(int fd) { return ::isatty(fd) == 1; }

HandlerPtr standardHandler(int fd) {
  return StreamHandler(FdWriter(fd), isTerminal(fd) ? TerminalFormat() : TerminalFormatNoColor());
}

RootState makeRootState() {
  RootState st;
  st.stdoutHandler = standardHandler(STDOUT_FILENO);
  st.stderrHandler = standardHandler(STDERR_FILENO);
  st.root = NewLogger(LvlFilterHandler(LvlWarn, st.stdoutHandler));
  return st;
}

// Never destroyed: threads and destructors that run while the process exits may still log.
const RootState& state() {
  static const Immortal<const RootState> s(makeRootState());
  return s.get();
}

}  // namespace

void init() { (void)state(); }

const LoggerPtr& Root() { return state().root; }

HandlerPtr StdoutStreamHandler() { return state().stdoutHandler; }
HandlerPtr StderrStreamHandler() { return state().stderrHandler; }

}  // namespace ostrim::log
