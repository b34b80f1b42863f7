#pragma once

#include <string>

namespace ostrim::common::debug {

// The calling thread's call stack as "[file.cpp:12 main.cpp:40]", innermost call first and
// beginning with the caller of Stack. Frames without line information are left out.
std::string Stack();

}  // namespace ostrim::common::debug
