#pragma once
// What the data-directory lock needs to tell "another process holds the lock" from other failures.

#include <unordered_map>

namespace ostrim::common::datadir {

// The error numbers with which taking a file lock fails because another process holds it: 11 and
// 35 (EAGAIN on Linux and on BSD-derived systems) and 32 (Windows' sharing violation), each
// mapped to true.
const std::unordered_map<unsigned, bool>& lockBusyErrnos();

}  // namespace ostrim::common::datadir
