/*
 * Checks the root logger from outside and from inside. The first two tests start a separate probe
 * program with one standard stream on a pseudo-terminal and the other on a temporary file, then
 * search what each stream received for colour codes and messages. The other two use the root
 * logger of this process, which is shared, so a test that swaps its handler has to put the old one
 * back.
 */
#include "log/root.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

extern char** environ;

namespace ostrim::log {
namespace {

using testing::Capture;

struct ProbeOutput {
  std::string terminal;  // what the stream attached to the terminal received
  std::string file;      // what the other stream received
};

// Runs the probe with one standard stream on a fresh pseudo-terminal and the other on a file.
ProbeOutput runProbe(bool stdoutIsTerminal) {
  int master = -1, slave = -1;
  EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // mkstemp writes the chosen name over the XXXXXX, so this must be a writable array; the result
  // is needed again to remove the file.
  char path[] = "/tmp/log-probe-XXXXXX";
  const int file = ::mkstemp(path);
  EXPECT_GE(file, 0);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These duplications run in the child only, so the test process keeps its own standard output
  // and standard error.
  posix_spawn_file_actions_adddup2(&actions, stdoutIsTerminal ? slave : file, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stdoutIsTerminal ? file : slave, STDERR_FILENO);
  char* argv[] = {const_cast<char*>(LOG_TTY_PROBE), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, LOG_TTY_PROBE, &actions, nullptr, argv, environ), 0);
  // The parent's slave descriptor has to be closed before the read loop. The master reports the
  // end of output only when no slave descriptor is open, so a copy kept here would leave the loop
  // blocked after the child has exited.
  posix_spawn_file_actions_destroy(&actions);
  ::close(slave);

  ProbeOutput out;
  char buf[4096];
  // The terminal is drained before waitpid: a child that filled the terminal's buffer would block
  // in its write, and waiting for it first would never end.
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      out.terminal.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed its side
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(master);

  ::lseek(file, 0, SEEK_SET);
  // The child wrote through a duplicate of this descriptor, which shares its file offset, so
  // without the rewind above the first read would already be at the end. Zero ends the loop; a
  // negative count is also true and is caught inside.
  while (const ssize_t n = ::read(file, buf, sizeof buf)) {
    if (n < 0) break;
    out.file.append(buf, static_cast<std::size_t>(n));
  }
  ::close(file);
  std::remove(path);
  return out;
}

TEST(RootTest, StderrOnATerminalIsColouredStdoutInAFileIsPlain) {
  const ProbeOutput out = runProbe(/*stdoutIsTerminal=*/false);
  // Standard output: the root's warning (info is dropped) and the stdout handler's record, plain.
  EXPECT_NE(out.file.find("[WARN] ["), std::string::npos) << out.file;
  EXPECT_NE(out.file.find("] root warn "), std::string::npos) << out.file;
  EXPECT_EQ(out.file.find("root info"), std::string::npos) << out.file;
  EXPECT_NE(out.file.find("[INFO] ["), std::string::npos) << out.file;
  EXPECT_NE(out.file.find("] to stdout "), std::string::npos) << out.file;
  // Colour codes begin with the escape byte, so its absence shows that the whole file is plain.
  EXPECT_EQ(out.file.find('\x1b'), std::string::npos) << out.file;
  EXPECT_EQ(out.file.find("to stderr"), std::string::npos);
  // Logging while the process exits still works.
  EXPECT_NE(out.file.find("] late warn at exit \n"), std::string::npos) << out.file;
  // Standard error: the terminal, coloured.
  EXPECT_NE(out.terminal.find("\x1b[32mINFO\x1b[0m["), std::string::npos) << out.terminal;
  EXPECT_NE(out.terminal.find("] to stderr "), std::string::npos) << out.terminal;
  // The key is coloured too, while the equals sign and the value stay outside the codes.
  EXPECT_NE(out.terminal.find("\x1b[32mk\x1b[0m=3"), std::string::npos) << out.terminal;
}

TEST(RootTest, StdoutOnATerminalIsColouredStderrInAFileIsPlain) {
  const ProbeOutput out = runProbe(/*stdoutIsTerminal=*/true);
  EXPECT_NE(out.terminal.find("\x1b[33mWARN\x1b[0m["), std::string::npos) << out.terminal;
  EXPECT_NE(out.terminal.find("\x1b[32mINFO\x1b[0m["), std::string::npos) << out.terminal;
  EXPECT_EQ(out.terminal.find("root info"), std::string::npos) << out.terminal;
  EXPECT_NE(out.file.find("[INFO] ["), std::string::npos) << out.file;
  EXPECT_NE(out.file.find("] to stderr "), std::string::npos) << out.file;
  EXPECT_EQ(out.file.find('\x1b'), std::string::npos) << out.file;
}

TEST(RootTest, InitIsIdempotentAndTheRootFiltersAtWarn) {
  init();
  const LoggerPtr root = Root();
  // A second call must keep the logger obtained after the first one, or pointers already handed
  // out would no longer be the root.
  init();
  EXPECT_EQ(Root(), root);
  EXPECT_NE(StdoutStreamHandler(), StderrStreamHandler());
  EXPECT_TRUE(root->enabled(LvlWarn));
  EXPECT_FALSE(root->enabled(LvlInfo));
}

TEST(RootTest, ChildrenOfTheRootFollowItsNewHandler) {
  const HandlerPtr saved = Root()->GetHandler();
  // This child gets no handler of its own, so it must use whichever handler the root has when a
  // record is logged, even one set later.
  LoggerPtr child = New("component", "x");
  LoggerPtr independent = New();
  Capture cap, own;
  independent->SetHandler(own.handler());
  Root()->SetHandler(cap.handler());
  // A debug record gets through because the swap replaced the root's whole handler, including its
  // limit at warn.
  child->Debug("from child");
  Info("from package function", "n", 1);
  independent->Info("own");
  // Restored before the assertions, because ASSERT_EQ can leave the test early and the capturing
  // handler points into cap, which ends with this scope.
  Root()->SetHandler(saved);

  const auto rs = cap.records();
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_EQ(rs[0].msg, "from child");
  EXPECT_EQ(testing::ctxText(rs[0].ctx), "[component x]");
  EXPECT_EQ(rs[1].msg, "from package function");
  // The package function has to record its caller's source position, not its own, so the file
  // named here is this one.
  EXPECT_EQ(std::string_view(rs[1].call.file_name()).ends_with("root_test.cpp"), true);
  EXPECT_EQ(own.size(), 1u);
}

}  // namespace
}  // namespace ostrim::log
