#pragma once
// Log levels: a signed number where a smaller value is more severe. Only 0 to 5 have names, but
// any value can reach the formats (Logger::Log takes any level, and the logging set-up accepts a
// bare number from the command line), so every value has a printable text.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/format.h"

namespace ostrim::log {

enum class Lvl : std::int64_t {
  Crit = 0,
  Error = 1,
  Warn = 2,
  Info = 3,
  Debug = 4,
  Trace = 5,
};

inline constexpr Lvl LvlCrit = Lvl::Crit;
inline constexpr Lvl LvlError = Lvl::Error;
inline constexpr Lvl LvlWarn = Lvl::Warn;
inline constexpr Lvl LvlInfo = Lvl::Info;
inline constexpr Lvl LvlDebug = Lvl::Debug;
inline constexpr Lvl LvlTrace = Lvl::Trace;

constexpr bool isNamedLvl(Lvl l) { return l >= Lvl::Crit && l <= Lvl::Trace; }

// "crit", "eror", "warn", "info", "dbug", "trace"; "lvl(N)" for any other value.
std::string String(Lvl l);
// The same name in capitals ("CRIT" ... "TRACE"; "LVL(N)" for any other value).
std::string AlignedString(Lvl l);
// Appends String(l) / AlignedString(l) without building a temporary for the named levels.
void appendLvlName(std::string& out, Lvl l);
void appendLvlCapitals(std::string& out, Lvl l);

// Parses a level name: "crit", "eror"/"error", "warn", "info", "dbug"/"debug", "trace", in any
// letter case. Unknown names give LvlDebug and the error "log: unknown level: <text>".
Result<Lvl> LvlFromString(std::string_view text);

// Go-style printing: %v and %s show the name, %d the number.
void goFormat(FmtState& s, Lvl l);

}  // namespace ostrim::log
