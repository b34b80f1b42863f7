#pragma once
// The actions of diag's leaf commands. Each fetches one report from the node's diagnostics
// endpoint at debugAddr (host and port, or an http(s) URL: util::baseURL) under ctx, the command's
// cancellation context, and prints it on standard output as "text" or "json". Any other output
// value prints nothing and succeeds. A returned error is the command's failure (exit status 1).

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace ostrim::cmd::diag {

// One error-level record of the command's logger: a message and its key/value context pairs
// (values already rendered as text). The databases commands use it to name a database they had
// to leave out, so the omission is never silent. Empty: the record is written on standard error
// in a plain key=value form.
using LogErrorFn = std::function<void(std::string_view msg,
                                      const std::vector<std::pair<std::string, std::string>>& ctx)>;

namespace downloader {
// `downloader` (alias dl): snapshot download progress.
Error print(const Context& ctx, const std::string& debugAddr, const std::string& output);
}  // namespace downloader

namespace stages {
// `stages current` (alias st c): the stage list with the one now running.
Error printCurentStage(const Context& ctx, const std::string& debugAddr, const std::string& output);
}  // namespace stages

namespace db {
// A database whose table list fails is left out of the report and named through logError; the
// rest is printed, and the command then fails with "report incomplete: ...".
// `databases all` (alias dbs a): every database with its tables.
Error printAllDBsInfo(const Context& ctx, const std::string& debugAddr, const std::string& output,
                      const LogErrorFn& logError = {});
// `databases populated` (alias dbs pop): only tables holding keys, and databases that have any.
Error printPopuplatedDBsInfo(const Context& ctx, const std::string& debugAddr,
                             const std::string& output, const LogErrorFn& logError = {});
}  // namespace db

}  // namespace ostrim::cmd::diag
