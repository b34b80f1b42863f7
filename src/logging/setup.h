#pragma once
// Turns a command's logging flags into a configured logger: a console handler on standard error
// and, when a log directory is known, a rotating log file in that directory.

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "log/logger.h"
#include "log/lvl.h"

namespace ostrim::logging {

// How the set-up reads the running command's flags: by name, the text of a text flag and the
// value of a boolean flag. A flag the command does not define reads as "" or false.
struct FlagLookup {
  std::function<std::string(std::string_view name)> String;
  std::function<bool(std::string_view name)> Bool;

  // No flag defined at all.
  static FlagLookup None();
  // Reads through a command context with `stringValue(name)`/`boolValue(name)` (or
  // `String(name)`/`Bool(name)`) members; ctx must outlive every use of the lookup.
  template <class Context>
  static FlagLookup Of(const Context& ctx) {
    if constexpr (requires { ctx.stringValue(std::string_view()); }) {
      return FlagLookup{[&ctx](std::string_view n) { return std::string(ctx.stringValue(n)); },
                        [&ctx](std::string_view n) { return static_cast<bool>(ctx.boolValue(n)); }};
    } else {
      return FlagLookup{[&ctx](std::string_view n) { return std::string(ctx.String(n)); },
                        [&ctx](std::string_view n) { return static_cast<bool>(ctx.Bool(n)); }};
    }
  }
};

// Builds the command's logger from its flags.
//   filePrefix      log file name before ".log" (replaced by --log.dir.prefix when set)
//   ctx             the command's flags
//   consoleDefault  console level when neither --log.console.verbosity nor --verbosity parses
//   dirDefault      file level when --log.dir.verbosity does not parse
//   rootHandler     true: configure the root logger itself; false: a new child of the root
// The log directory is --log.dir.path, else <--datadir>/logs, none with --log.dir.disable.
// Called once per command run, on the starting thread.
log::LoggerPtr SetupLoggerCtx(std::string_view filePrefix, const FlagLookup& ctx,
                              log::Lvl consoleDefault, log::Lvl dirDefault, bool rootHandler);

// What SetupLoggerCtx reads from the flags.
struct LoggingSettings {
  log::Lvl consoleLevel = log::LvlInfo;
  log::Lvl dirLevel = log::LvlInfo;
  bool consoleJson = false;
  bool dirJson = false;
  std::string dirPath;  // empty: console only
  std::string filePrefix;
};
LoggingSettings readLoggingSettings(std::string_view filePrefix, const FlagLookup& ctx,
                                    log::Lvl consoleDefault, log::Lvl dirDefault);

// Installs the console handler and, when dirPath is not empty, the file handler on logger.
void initSeparatedLogging(const log::LoggerPtr& logger, std::string_view filePrefix,
                          std::string_view dirPath, log::Lvl consoleLevel, log::Lvl dirLevel,
                          bool consoleJson, bool dirJson);

// A level name (any letter case) or a decimal integer. Integers outside 0..5 are accepted (7
// passes every record); they print as "lvl(7)". The empty text fails.
Result<log::Lvl> tryGetLogLevel(std::string_view text);

// The block-delay logging switch, copied from --log.delays by each SetupLoggerCtx.
bool BlockDelayLogging();

}  // namespace ostrim::logging
