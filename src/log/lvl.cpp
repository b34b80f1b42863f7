/*
 * Converts levels to text and back. Printing looks the level up in a table, or writes its number
 * when it has no name; the string-returning functions and the Go-style printing share the append
 * functions, so their spellings agree.
 */
#include "log/lvl.h"

#include <array>
#include <cctype>
#include <optional>

namespace ostrim::log {
namespace {

// Indexed by the level's number, so the order here and in the capitals must follow the enum from 0
// to 5.
constexpr std::array<std::string_view, 6> kNames{"crit", "eror", "warn", "info", "dbug", "trace"};
constexpr std::array<std::string_view, 6> kCapitals{"CRIT", "EROR", "WARN", "INFO", "DBUG",
                                                    "TRACE"};

// Levels outside the named six can come from the command line (a bare number) or from Log; they
// print as "lvl(N)" instead of stopping the process.
void appendUnnamed(std::string& out, std::string_view word, Lvl l) {
  out.append(word);
  out.push_back('(');
  out.append(std::to_string(static_cast<std::int64_t>(l)));
  out.push_back(')');
}

std::optional<Lvl> exactLvl(std::string_view text) {
  if (text == "crit") return LvlCrit;
  if (text == "eror" || text == "error") return LvlError;
  if (text == "warn") return LvlWarn;
  if (text == "info") return LvlInfo;
  if (text == "dbug" || text == "debug") return LvlDebug;
  if (text == "trace") return LvlTrace;
  return std::nullopt;
}

}  // namespace

void appendLvlName(std::string& out, Lvl l) {
  // Guards the table index: -1 or 7 would read outside it, and prints as "lvl(-1)" or "lvl(7)"
  // instead.
  if (isNamedLvl(l)) {
    out.append(kNames[static_cast<std::size_t>(l)]);
  } else {
    appendUnnamed(out, "lvl", l);
  }
}

void appendLvlCapitals(std::string& out, Lvl l) {
  if (isNamedLvl(l)) {
    out.append(kCapitals[static_cast<std::size_t>(l)]);
  } else {
    appendUnnamed(out, "LVL", l);
  }
}

std::string String(Lvl l) {
  std::string s;
  appendLvlName(s, l);
  return s;
}

std::string AlignedString(Lvl l) {
  std::string s;
  appendLvlCapitals(s, l);
  return s;
}

Result<Lvl> LvlFromString(std::string_view text) {
  // Tries the text as given first, which needs no copy. "WARN" misses here and matches after
  // lowering; text that is already in lower case is not looked up twice.
  if (auto l = exactLvl(text)) return *l;
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower != text) {
    if (auto l = exactLvl(lower)) return *l;
  }
  return std::unexpected(Errorf("log: unknown level: %v", text));
}

void goFormat(FmtState& s, Lvl l) {
  // These verbs print the number; any other verb gets the name.
  switch (s.verb()) {
    case 'd':
    case 'x':
    case 'X':
    case 'c':
    case 'U':
      s.formatInt(static_cast<std::int64_t>(l));
      return;
    default: {
      std::string name;
      appendLvlName(name, l);
      s.formatString(name);
    }
  }
}

}  // namespace ostrim::log
