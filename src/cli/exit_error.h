#pragma once
// An error that carries the process exit status it should end the run with.

#include <string>

#include "base/error.h"

namespace ostrim::cli {

class ExitError : public ErrorImpl {
 public:
  ExitError(std::string message, int code) : message_(std::move(message)), code_(code) {}
  std::string message() const override { return message_; }
  int exitCode() const { return code_; }
  static std::string_view goTypeName() { return "*cli.exitError"; }

 private:
  std::string message_;
  int code_;
};

// An error that, returned by an action or a before-hook, ends the process with `code` after its
// message (when not empty) and a newline are written on standard error.
Error Exit(std::string message, int code);

}  // namespace ostrim::cli
