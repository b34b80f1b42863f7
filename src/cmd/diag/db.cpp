/*
 * Fetches the list of database names, then each database's tables in turn, and prints the result
 * as JSON or text. AllDBsInfo collects the data for both commands, keeping successes in dbs and
 * the names of failed databases in leftOut; the populated command filters dbs afterwards.
 * printReport writes what was fetched, and incompleteError then turns a non-empty leftOut into the
 * command's error. A partial report is therefore printed and still counts as a failure.
 */
#include "cmd/diag/db.h"

#include "base/format.h"
#include "base/json_marshal.h"
#include "cmd/diag/util.h"
#include "common/bytecount.h"

namespace ostrim::cmd::diag::db {

namespace {

// Uses the given function when there is one. Otherwise it writes a single line with the message
// and its pairs, the values formatted with %q so that an error text containing blanks stays one
// value.
void logErrorOrStderr(const LogErrorFn& logError, std::string_view msg,
                      const std::vector<std::pair<std::string, std::string>>& pairs) {
  if (logError) {
    logError(msg, pairs);
    return;
  }
  std::string line(msg);
  for (const auto& [k, v] : pairs) line += Sprintf(" %s=%q", k, v);
  line += "\n";
  (void)writeAll(stderr, line);
}

Error printReport(const std::vector<DBInfo>& dbs, const std::string& output) {
  if (output == "json") {
    // The whole document is built before anything is written, so a marshalling error leaves
    // standard output untouched.
    Result<std::string> json = JsonMarshal(dbs);
    if (!json) return json.error();
    json->push_back('\n');
    util::writeStdout(*json);
  } else if (output == "text") {
    // Escape sequences are used only when standard output accepts them, which keeps them out of
    // files and pipes.
    const Titles titles = util::stdoutTakesEscapes() ? Titles::Bold : Titles::Plain;
    writeDBsInfo(dbs, titles, util::writeStdout);
  }
  return {};
}

// What was fetched is printed, but a report with databases left out is not a success: a script
// must be able to tell it from a complete one.
Error incompleteError(const AllDBs& all) {
  if (all.leftOut.empty()) return {};
  // The total is rebuilt from both lists: 1 left out and 4 fetched reads "1 of 5".
  return Errorf("report incomplete: %d of %d databases left out", all.leftOut.size(),
                all.leftOut.size() + all.dbs.size());
}

}  // namespace

Result<std::vector<std::string>> getAllDbsNames(const Context& ctx, std::string_view debugAddr) {
  std::vector<std::string> names;
  if (Error err = util::MakeHttpGetCall(ctx, util::endpointURL(debugAddr, "/debug/dbs"), names)) {
    return std::unexpected(err);
  }
  return names;
}

Result<std::vector<BDTableInfo>> getDb(const Context& ctx, std::string_view debugAddr,
                                       std::string_view name) {
  std::vector<BDTableInfo> tables;
  // Without escaping, a slash in a name would add a path segment: "a/b" is sent as "a%2Fb".
  const std::string path = "/debug/dbs/" + util::PathEscape(name) + "/tables";
  if (Error err = util::MakeHttpGetCall(ctx, util::endpointURL(debugAddr, path), tables)) {
    return std::unexpected(err);
  }
  return tables;
}

Result<AllDBs> AllDBsInfo(const Context& ctx, std::string_view debugAddr,
                          const LogErrorFn& logError) {
  Result<std::vector<std::string>> names = getAllDbsNames(ctx, debugAddr);
  // Without the names there is nothing to report, so this failure ends the command, unlike the
  // failure of a single database below.
  if (!names) return std::unexpected(names.error());
  AllDBs all;
  for (const std::string& name : *names) {
    Result<std::vector<BDTableInfo>> tables = getDb(ctx, debugAddr, name);
    if (!tables) {
      logErrorOrStderr(logError, "Database left out of the report: its table list failed",
                       {{"db", name}, {"err", tables.error().message()}});
      all.leftOut.push_back(name);
      // One failed database does not stop the loop; the remaining ones are still requested.
      continue;
    }
    DBInfo info;
    info.name = name;
    info.tables = std::move(*tables);
    // The node's numbers are summed with wrap-around: a hostile answer can overflow them, and
    // signed overflow must not be undefined behaviour.
    std::uint64_t count = 0;
    std::uint64_t size = 0;
    for (const BDTableInfo& t : info.tables) {
      count += static_cast<std::uint64_t>(t.Count);
      size += t.Size;
    }
    // Converting back to signed keeps ordinary results right even with negative input: counts 5
    // and -2 add up to 3.
    info.count = static_cast<std::int64_t>(count);
    info.size = common::ByteCount(size);
    all.dbs.push_back(std::move(info));
  }
  return all;
}

// Takes the list by value so that tables can be erased in place and the databases moved to the
// result. The stored count still matches the remaining tables, since the erased ones held zero
// keys, while size may include space of erased tables.
std::vector<DBInfo> populatedOnly(std::vector<DBInfo> dbs) {
  std::vector<DBInfo> out;
  for (DBInfo& db : dbs) {
    std::erase_if(db.tables, [](const BDTableInfo& t) { return t.Count == 0; });
    if (!db.tables.empty()) out.push_back(std::move(db));
  }
  return out;
}

// Sends the report to the sink in pieces through a ChunkedText, so a long list need not be held in
// memory as one string.
void writeDBsInfo(const std::vector<DBInfo>& dbs, Titles titles, const util::TextSink& sink) {
  const bool bold = titles == Titles::Bold;
  util::ChunkedText out(sink);
  out.append("\n");
  out.append("------------------------DBs-------------------\n");
  out.append("DB Name             Keys Count            Size\n");
  out.append(std::string(46, '-') + "\n");
  for (const DBInfo& db : dbs) {
    // The widths 20 and 22 line the values up under the heading above.
    out.appendPadded(db.name, 20);
    out.appendPadded(std::to_string(db.count), 22);
    out.append(db.size + "\n");
  }
  out.append("\n\n");
  for (const DBInfo& db : dbs) {
    // Signed arithmetic matters here: a name longer than 60 bytes gives a negative number, which
    // the next line turns into no dashes, where an unsigned one would wrap to a huge length. A
    // 10-byte name gets 25 dashes on each side.
    const long dashes = (60 - static_cast<long>(db.name.size())) / 2;
    const std::string rule(dashes > 0 ? static_cast<std::size_t>(dashes) : 0, '-');
    out.append(rule + (bold ? "\x1b[1m " : " ") + db.name + (bold ? " \x1b[0m" : " ") + rule + "\n");
    out.append("Table Name                        Keys Count            Size\n");
    out.append(std::string(60, '-') + "\n");
    for (const BDTableInfo& t : db.tables) {
      out.appendPadded(t.Name, 34);
      out.appendPadded(std::to_string(t.Count), 22);
      out.append(common::ByteCount(t.Size) + "\n");
    }
    out.append("\n");
  }
}

// Runs the same writer with a collecting sink, so the string has the same content as the streamed
// report.
std::string renderDBsInfo(const std::vector<DBInfo>& dbs, Titles titles) {
  std::string text;
  writeDBsInfo(dbs, titles, [&text](std::string_view piece) { text += piece; });
  return text;
}

Error printAllDBsInfo(const Context& ctx, const std::string& debugAddr, const std::string& output,
                      const LogErrorFn& logError) {
  Result<AllDBs> all = AllDBsInfo(ctx, debugAddr, logError);
  if (!all) return all.error();
  // A printing error takes precedence over the error about databases left out.
  if (Error err = printReport(all->dbs, output)) return err;
  return incompleteError(*all);
}

Error printPopuplatedDBsInfo(const Context& ctx, const std::string& debugAddr,
                             const std::string& output, const LogErrorFn& logError) {
  Result<AllDBs> all = AllDBsInfo(ctx, debugAddr, logError);
  if (!all) return all.error();
  // Must be worked out before all->dbs is moved away below, because its total counts the databases
  // in that list.
  const Error incomplete = incompleteError(*all);
  if (Error err = printReport(populatedOnly(std::move(all->dbs)), output)) return err;
  return incomplete;
}

}  // namespace ostrim::cmd::diag::db
