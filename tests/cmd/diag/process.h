#pragma once
// Runs an executable as a child process with a given environment, capturing its output.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ostrim::testing {

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status; 128 + signal number when a signal ended it
};

// Where the child's standard output goes: a pipe, or a pseudo-terminal (raw: no line-ending
// translation) for output that differs on a terminal.
enum class StdoutKind { Pipe, Terminal };

class Process {
 public:
  // Starts path with argv (program name first is added) and exactly env.
  Process(const std::string& path, const std::vector<std::string>& args,
          const std::vector<std::string>& env, StdoutKind stdoutKind = StdoutKind::Pipe);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int sig) const;
  // Reads until both streams close (or the deadline passes, then kills), and reaps the child.
  ProcessResult wait(std::chrono::milliseconds deadline = std::chrono::seconds(60));
  // Waits until standard output has produced a whole line and returns it; none on deadline or
  // end of output.
  std::optional<std::string> readLine(std::chrono::milliseconds deadline);

 private:
  bool pump(std::chrono::milliseconds timeout);
  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  ProcessResult result_;
  bool reaped_ = false;
};

ProcessResult runProcess(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::string>& env,
                         StdoutKind stdoutKind = StdoutKind::Pipe);

}  // namespace ostrim::testing
