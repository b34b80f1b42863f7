/*
 * Maps log levels to short tags.
 */
#include "torrent/log/level.h"

namespace torrent::log {

std::string ShortText(Level l) {
  switch (l) {
    case Level::NotSet: return "NIL";
    case Level::Debug: return "DBG";
    case Level::Info: return "INF";
    case Level::Warning: return "WRN";
    case Level::Error: return "ERR";
    case Level::Critical: return "CRT";
  }
  // Reached by values without an enumerator, which a cast can produce: 7 gives "7".
  return std::to_string(static_cast<int>(l));
}

}  // namespace torrent::log
