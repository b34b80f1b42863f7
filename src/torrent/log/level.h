#pragma once
// Levels of the engine's logging facade. A level is only a number: the five named ones cover what
// the engine logs, NotSet means that nobody chose one, and any other value may still reach a
// handler, which then treats it as unknown.

#include <string>

namespace torrent::log {

enum class Level : int {
  NotSet = 0,
  Debug = 1,
  Info = 2,
  Warning = 3,
  Error = 4,
  Critical = 5,
};

// "DBG", "INF", "WRN", "ERR", "CRT", "NIL" for NotSet, and the number in decimal for any other
// value.
std::string ShortText(Level l);

}  // namespace torrent::log
