/*
 * Builds the three top-level commands, their leaf subcommands and the two flags that the leaves
 * share. A leaf's action reads both flag values from its context and passes them, with the
 * cancellation context, to the matching report function. The databases leaves also pass a function
 * that wraps the logger stored by the start-up hook. The flags carry validators that accept just
 * the values the report code can handle.
 */
#include "cmd/diag/commands.h"

#include "base/format.h"
#include "cmd/diag/actions.h"
#include "cmd/diag/before.h"
#include "cmd/diag/util.h"
#include "cli/context.h"

namespace ostrim::cmd::diag {
namespace {

// The flag records and the lookups in the actions share these names; a lookup under a different
// spelling would not match the flag.
constexpr std::string_view kDebugAddr = "debug.addr";
constexpr std::string_view kOutput = "output";

// Builds new flag records on each call, so every leaf command holds its own pair.
std::vector<cli::Flag> leafFlags() { return {DebugAddrFlag(), OutputFlag()}; }

// Error-level records of the command's logger; the databases commands name the databases they
// had to leave out through it.
LogErrorFn logErrorOf(const cli::Context& ctx) {
  log::LoggerPtr logger = commandLogger(ctx);
  // An empty function makes the databases code write its records to standard error itself.
  if (!logger) return {};
  // The logger is captured by copy because the function outlives this call's local variable.
  return [logger](std::string_view msg,
                  const std::vector<std::pair<std::string, std::string>>& pairs) {
    // Saves building the values when error records are switched off.
    if (!logger->enabled(log::LvlError)) return;
    std::vector<log::Value> values;
    // Each pair becomes two entries, key then value: {db, x}, {err, y} is passed as db, x, err, y.
    values.reserve(pairs.size() * 2);
    for (const auto& [k, v] : pairs) {
      values.emplace_back(k);
      values.emplace_back(v);
    }
    logger->writeValues(log::LvlError, log::Message(msg), values);
  };
}

}  // namespace

cli::StringFlag DebugAddrFlag() {
  return cli::StringFlag{.name = std::string(kDebugAddr),
                         .aliases = {"da"},
                         .usage = "URL to the debug endpoint",
                         .value = "localhost:6060",
                         .validate = validateDebugAddr};
}

Error validateDebugAddr(std::string_view value) {
  Result<std::string> base = util::baseURL(value);
  return base ? Error{} : base.error();
}

// The match is exact, so "JSON" and an empty value are refused. The report functions print nothing
// and succeed for an unknown format, which makes this the place where a typing mistake becomes
// visible.
Error validateOutput(std::string_view value) {
  if (value == "text" || value == "json") return {};
  return NewError(R"(must be "text" or "json")");
}

cli::StringFlag OutputFlag() {
  return cli::StringFlag{.name = std::string(kOutput),
                         .aliases = {"o"},
                         .usage = "Output format [text|json]",
                         .value = "text",
                         .validate = validateOutput};
}

cli::Command DownloaderCommand() {
  return cli::Command{
      .name = "downloader",
      .aliases = {"dl"},
      .usage = "print snapshot download stats",
      .flags = leafFlags(),
      .action =
          [](cli::Context& ctx) {
            // The start-up hook has replaced this context with a cancellable one, which is how
            // SIGTERM reaches a running request.
            return downloader::print(ctx.context(), ctx.stringValue(kDebugAddr),
                                     ctx.stringValue(kOutput));
          },
  };
}

// The group has no action of its own; the report hangs on `current`.
cli::Command StagesCommand() {
  return cli::Command{
      .name = "stages",
      .aliases = {"st"},
      .subcommands = {cli::Command{
          .name = "current",
          .aliases = {"c"},
          .usage = "print current stage",
          .flags = leafFlags(),
          .action =
              [](cli::Context& ctx) {
                return stages::printCurentStage(ctx.context(), ctx.stringValue(kDebugAddr),
                                                ctx.stringValue(kOutput));
              },
      }},
  };
}

cli::Command DatabasesCommand() {
  return cli::Command{
      .name = "databases",
      .aliases = {"dbs"},
      .subcommands =
          {
              cli::Command{
                  .name = "all",
                  .aliases = {"a"},
                  .usage = "Print database tables info.",
                  .flags = leafFlags(),
                  .action =
                      [](cli::Context& ctx) {
                        // logErrorOf is called when the action runs, not when the record is built,
                        // because the hook stores the logger only at the start of the command.
                        return db::printAllDBsInfo(ctx.context(), ctx.stringValue(kDebugAddr),
                                                   ctx.stringValue(kOutput), logErrorOf(ctx));
                      },
              },
              cli::Command{
                  .name = "populated",
                  .aliases = {"pop"},
                  .usage = "Print database tables info which is not empty.",
                  .flags = leafFlags(),
                  .action =
                      [](cli::Context& ctx) {
                        return db::printPopuplatedDBsInfo(ctx.context(),
                                                          ctx.stringValue(kDebugAddr),
                                                          ctx.stringValue(kOutput),
                                                          logErrorOf(ctx));
                      },
              },
          },
  };
}

}  // namespace ostrim::cmd::diag
