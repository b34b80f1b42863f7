/*
 * Passes torrent engine records on to the root logger, choosing between the record's normal level
 * and trace. Handle() renders the text, searches it for the phrases of that level's table and
 * demotes the record on a hit. Enabled() is asked without the text, so it has to allow for either
 * outcome. init() installs the handlers once; they add no state of their own, so one shared object
 * serves all records.
 */
#include "downloader/downloadercfg/adapter.h"

#include <array>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "log/root.h"
#include "torrent/log/cell.h"
#include "torrent/utp/logger.h"

namespace ostrim::downloader::downloadercfg {
namespace {

using torrent::log::Level;
using Substrings = std::span<const std::string_view>;

// Deduces the array length from the argument list, so a phrase can be added to a table without
// touching a count. The views point into string literals, which outlive them.
template <class... S>
constexpr std::array<std::string_view, sizeof...(S)> substrings(const S&... s) {
  return {std::string_view(s)...};
}

constexpr auto kDebugRoutine = substrings(
    "completion change",
    "hashed piece",
    "set torrent=",
    "all initial dials failed",
    "local and remote peer ids are the same",
    "connection at",
    "don't want conns right now",
    "is mutually complete",
    "sending PEX message",
    "received pex message",
    "announce to",
    "announcing to",
    "EOF",
    "closed",
    "connection reset by peer",
    "use of closed network connection",
    "broken pipe",
    "inited with remoteAddr");
constexpr auto kInfoRoutine = substrings("EOF");
constexpr auto kWarningRoutine = substrings(
    "EOF",
    "requested chunk too long",
    "banned ip",
    "banning webseed",
    "TrackerClient closed",
    "being sole dirtier of piece",
    "webrtc conn for unloaded torrent",
    "could not find offer for id",
    "received invalid reject",
    "reservation cancelled");
constexpr auto kErrorRoutine = substrings("EOF", "short write", "disabling data download");
constexpr auto kCriticalRoutine = substrings("EOF", "torrent closed", "don't want conns");
constexpr auto kUnknownRoutine = substrings("EOF", "unhandled response status",
                                            "error doing webseed request");

bool containsAny(std::string_view text, Substrings subs) {
  // Matching is by case-sensitive substring, so short entries reach far: "EOF" also demotes
  // "unexpected EOF". An empty entry would match every text.
  for (std::string_view s : subs) {
    if (text.find(s) != std::string_view::npos) return true;
  }
  return false;
}

// The level a record of facade level l is written at when it is not routine; unknown levels
// (NotSet and any unnamed number) go out at info.
log::Lvl plainLvl(Level l) {
  switch (l) {
    case Level::Debug: return log::LvlDebug;
    case Level::Info: return log::LvlInfo;
    case Level::Warning: return log::LvlWarn;
    case Level::Error:
    case Level::Critical: return log::LvlError;
    default: return log::LvlInfo;
  }
}

}  // namespace

bool adapterHandler::Enabled(Level l) const {
  const log::LoggerPtr& root = log::Root();
  // Either level being on is enough, since the text that decides between them is not known yet. A
  // true result is no promise of output: with debug on and trace off, a debug record holding "EOF"
  // is accepted here and then sent to trace.
  return root->enabled(log::LvlTrace) || root->enabled(plainLvl(l));
}

void adapterHandler::Handle(const torrent::log::Record& r) const {
  const std::string text = r.msg.Text();
  const std::string lvl = torrent::log::ShortText(r.level);
  // Each level has its own table: "broken pipe" demotes a debug record, but a warning with that
  // text stays a warning.
  switch (r.level) {
    case Level::Debug:
      if (containsAny(text, kDebugRoutine)) return log::Trace(text, "lvl", lvl);
      return log::Debug(text);
    case Level::Info:
      if (containsAny(text, kInfoRoutine)) return log::Trace(text, "lvl", lvl);
      return log::Info(text);
    case Level::Warning:
      // Demoted warnings carry no level pair, unlike the other rows.
      if (containsAny(text, kWarningRoutine)) return log::Trace(text);
      return log::Warn(text);
    case Level::Error:
      if (containsAny(text, kErrorRoutine)) return log::Trace(text, "lvl", lvl);
      return log::Error(text);
    case Level::Critical:
      // The root logger's crit is kept for the node's own faults: engine criticals are errors.
      if (containsAny(text, kCriticalRoutine)) return log::Trace(text, "lvl", lvl);
      return log::Error(text);
    default:
      if (containsAny(text, kUnknownRoutine)) return log::Trace(text, "lvl", lvl);
      // The prefix and the extra pairs keep the origin and the unmapped level visible, which info
      // alone would hide.
      return log::Info("[downloader] " + text, "torrent_log_type", "unknown", "or", lvl);
  }
}

void init() {
  static std::once_flag once;
  std::call_once(once, [] {
    torrent::log::Default().SetHandlers({std::make_shared<const adapterHandler>()});
    torrent::utp::Logger().SetHandlers({std::make_shared<const noopHandler>()});
  });
}

}  // namespace ostrim::downloader::downloadercfg
