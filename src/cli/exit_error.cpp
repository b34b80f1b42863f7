/*
 * Wraps a message and an exit status in an ExitError.
 */
#include "cli/exit_error.h"

namespace ostrim::cli {

Error Exit(std::string message, int code) { return MakeError<ExitError>(std::move(message), code); }

}  // namespace ostrim::cli
