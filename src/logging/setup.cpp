/*
 * Builds a logger in two steps: readLoggingSettings resolves flags and defaults into plain
 * settings, then initSeparatedLogging turns those into handlers. SetupLoggerCtx runs both and also
 * stores the switch that BlockDelayLogging reads. Between the two steps, an empty dirPath is the
 * signal for console logging only. Flag texts that do not parse as a level are passed over
 * silently in favour of the next source.
 */
#include "logging/setup.h"

#include <atomic>
#include <charconv>
#include <filesystem>

#include "log/formats.h"
#include "log/handlers.h"
#include "log/root.h"
#include "logging/flags.h"
#include "logging/mkdir.h"
#include "logging/rotating_file.h"

namespace ostrim::logging {
namespace {

std::atomic<bool> blockDelayLogging{false};

// Joins and cleans a path the way path/filepath.Join does for the cases met here.
std::string joinPath(std::string_view a, std::string_view b) {
  // Cleaned as text, without looking at the disk: "/data/./node/" and "logs" give
  // "/data/node/logs".
  std::string joined = std::filesystem::path(a).append(b).lexically_normal().string();
  while (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  return joined.empty() ? "." : joined;
}

}  // namespace

// With this lookup the defaults win and no log directory is found, so logging stays on the
// console.
FlagLookup FlagLookup::None() {
  return FlagLookup{[](std::string_view) { return std::string(); },
                    [](std::string_view) { return false; }};
}

bool BlockDelayLogging() { return blockDelayLogging.load(std::memory_order_relaxed); }

Result<log::Lvl> tryGetLogLevel(std::string_view text) {
  if (auto lvl = log::LvlFromString(text)) return *lvl;
  // A decimal integer with an optional sign; its range is not checked, and levels outside the
  // named six print as "lvl(N)".
  std::string_view digits = text;
  bool negative = false;
  // The sign is taken off by hand, since from_chars accepts no plus sign and, for an unsigned
  // type, no minus. A second sign, as in "+-5", is then a syntax error.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // The negative side reaches one further: "-9223372036854775808" is accepted, while the same
  // digits without the sign are out of range.
  const std::uint64_t limit = negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
  // Tested before the range because from_chars runs over all the digits even when they overflow,
  // so a too long number with trailing letters counts as bad syntax.
  if (digits.empty() || end != digits.data() + digits.size() || ec == std::errc::invalid_argument) {
    return std::unexpected(Errorf("strconv.ParseInt: parsing %q: invalid syntax", text));
  }
  if (ec == std::errc::result_out_of_range || magnitude > limit) {
    return std::unexpected(Errorf("strconv.ParseInt: parsing %q: value out of range", text));
  }
  // Negating while still unsigned is well defined for 2^63, which has no positive int64_t
  // counterpart.
  const std::int64_t value =
      negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return static_cast<log::Lvl>(value);
}

LoggingSettings readLoggingSettings(std::string_view filePrefix, const FlagLookup& ctx,
                                    log::Lvl consoleDefault, log::Lvl dirDefault) {
  LoggingSettings s;
  s.consoleJson = ctx.Bool(LogJsonFlag.name);
  if (!s.consoleJson) s.consoleJson = ctx.Bool(LogConsoleJsonFlag.name);
  s.dirJson = ctx.Bool(LogDirJsonFlag.name);

  s.consoleLevel = consoleDefault;
  if (auto l = tryGetLogLevel(ctx.String(LogConsoleVerbosityFlag.name))) {
    s.consoleLevel = *l;
  } else if (auto v = tryGetLogLevel(ctx.String(LogVerbosityFlag.name))) {
    s.consoleLevel = *v;
  }
  s.dirLevel = dirDefault;
  if (auto l = tryGetLogLevel(ctx.String(LogDirVerbosityFlag.name))) s.dirLevel = *l;

  s.filePrefix = filePrefix;
  // When the directory is disabled, dirPath stays empty and the prefix flag is not read either.
  if (!ctx.Bool(LogDirDisableFlag.name)) {
    s.dirPath = ctx.String(LogDirPathFlag.name);
    if (s.dirPath.empty()) {
      const std::string dataDir = ctx.String(kDataDirFlagName);
      if (!dataDir.empty()) s.dirPath = joinPath(dataDir, "logs");
    }
    if (std::string p = ctx.String(LogDirPrefixFlag.name); !p.empty()) s.filePrefix = std::move(p);
  }
  return s;
}

log::LoggerPtr SetupLoggerCtx(std::string_view filePrefix, const FlagLookup& ctx,
                              log::Lvl consoleDefault, log::Lvl dirDefault, bool rootHandler) {
  const LoggingSettings s = readLoggingSettings(filePrefix, ctx, consoleDefault, dirDefault);
  blockDelayLogging.store(ctx.Bool(LogBlockDelayFlag.name), std::memory_order_relaxed);
  log::LoggerPtr logger = rootHandler ? log::Root() : log::New();
  initSeparatedLogging(logger, s.filePrefix, s.dirPath, s.consoleLevel, s.dirLevel, s.consoleJson,
                       s.dirJson);
  return logger;
}

void initSeparatedLogging(const log::LoggerPtr& logger, std::string_view filePrefix,
                          std::string_view dirPath, log::Lvl consoleLevel, log::Lvl dirLevel,
                          bool consoleJson, bool dirJson) {
  log::HandlerPtr consoleHandler;
  if (consoleJson) {
    consoleHandler = log::LvlFilterHandler(
        consoleLevel, log::StreamHandler(log::FdWriter(2), log::JsonFormatEx(log::JsonMarshal, true)));
  } else {
    consoleHandler = log::LvlFilterHandler(consoleLevel, log::StderrStreamHandler());
  }
  // Installed before the directory is tried, so that the messages on the early returns below have
  // a handler to go to.
  logger->SetHandler(consoleHandler);

  if (dirPath.empty()) {
    logger->Info("console logging only");
    return;
  }
  if (ostrim::Error err = MkdirAll(dirPath, kLogDirMode)) {
    logger->Warn("failed to create log dir, console logging only");
    return;
  }

  RotatingFileOptions opts;
  opts.filename = joinPath(dirPath, std::string(filePrefix) + ".log");
  const log::FormatPtr fileFormat =
      dirJson ? log::JsonFormatEx(log::JsonMarshal, true) : log::TerminalFormatNoColor();
  // The file is opened by the first record that passes dirLevel, so a failure to open it shows up
  // in that write and not here.
  const log::HandlerPtr fileHandler = log::LvlFilterHandler(
      dirLevel, log::StreamHandler(std::make_shared<RotatingFile>(std::move(opts)), fileFormat));
  logger->SetHandler(log::MultiHandler({consoleHandler, fileHandler}));
  logger->Info("logging to file system", "log dir", dirPath, "file prefix", filePrefix,
               "log level", dirLevel, "json", dirJson);
}

}  // namespace ostrim::logging
