#pragma once
// Directory creation for log files.

#include <string_view>
#include <sys/types.h>

#include "base/error.h"

namespace ostrim::logging {

// Owner all, group read-write, others read (before the file-creation mask).
inline constexpr mode_t kLogDirMode = 0764;

// Creates path and its missing parents with mode; no error when path already is a directory.
ostrim::Error MkdirAll(std::string_view path, mode_t mode);

}  // namespace ostrim::logging
