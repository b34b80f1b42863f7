#pragma once
// One log event, made fresh for every logging call and handled synchronously by one handler
// chain, which may rewrite its context in place (the lazy handler does).

#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "log/lvl.h"
#include "log/time.h"
#include "log/value.h"

namespace ostrim::log {

// The names under which formats that print the record's own members as keys show them.
struct RecordKeyNames {
  std::string_view time = "t";
  std::string_view msg = "msg";
  std::string_view lvl = "lvl";
};

struct Record {
  Time time;
  Lvl lvl = LvlInfo;
  std::string msg;
  // Key, value, key, value: the logger's own pairs first, then the call's.
  std::vector<Value> ctx;
  // Where the logging call was made.
  std::source_location call;
  RecordKeyNames keyNames;
};

// The error key that marks a normalised or broken context pair in every format.
inline constexpr std::string_view kErrorKey = "LOG_ERROR";

}  // namespace ostrim::log
