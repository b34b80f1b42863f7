#pragma once
// The `databases` reports: every database of the node with its tables, key counts and sizes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>

#include "base/context.h"
#include "base/error.h"
#include "base/json_decode.h"
#include "cmd/diag/actions.h"
#include "cmd/diag/util.h"

namespace ostrim::cmd::diag::db {

// One table as the node lists it; the JSON keys are the member names.
struct BDTableInfo {
  std::string Name;
  std::int64_t Count = 0;
  std::uint64_t Size = 0;

  static std::string_view goTypeName() { return "db.BDTableInfo"; }
};
BOOST_DESCRIBE_STRUCT(BDTableInfo, (), (Name, Count, Size))

// One database's summary.
struct DBInfo {
  std::string name;
  std::vector<BDTableInfo> tables;
  std::int64_t count = 0;  // the tables' keys
  std::string size;        // ByteCount of the tables' sizes

  static std::string_view goTypeName() { return "db.DBInfo"; }
  static constexpr auto jsonFields() {
    return JsonFields(JsonField("name", &DBInfo::name), JsonField("tables", &DBInfo::tables),
                      JsonField("count", &DBInfo::count), JsonField("size", &DBInfo::size));
  }
};

// GETs "/debug/dbs": the names of the node's databases.
Result<std::vector<std::string>> getAllDbsNames(const Context& ctx, std::string_view debugAddr);
// GETs "/debug/dbs/<name>/tables", the name escaped as one path segment.
Result<std::vector<BDTableInfo>> getDb(const Context& ctx, std::string_view debugAddr,
                                       std::string_view name);

// The databases whose tables could be had, in the node's order, and the names of those left out.
struct AllDBs {
  std::vector<DBInfo> dbs;
  std::vector<std::string> leftOut;
};

// Every database with its tables. A database whose table list cannot be had (also one cancelled
// by SIGTERM) is left out, and named through logError with the reason.
Result<AllDBs> AllDBsInfo(const Context& ctx, std::string_view debugAddr,
                          const LogErrorFn& logError);

// Only the tables holding keys, and only the databases left with tables; a database's count and
// size stay those of all its tables.
std::vector<DBInfo> populatedOnly(std::vector<DBInfo> dbs);

// How the text report writes each database's name above its tables.
enum class Titles { Plain, Bold };

// The text report: a summary table, then each database's tables under its name.
void writeDBsInfo(const std::vector<DBInfo>& dbs, Titles titles, const util::TextSink& sink);
std::string renderDBsInfo(const std::vector<DBInfo>& dbs, Titles titles);

}  // namespace ostrim::cmd::diag::db
