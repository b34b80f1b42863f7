#pragma once
// The reports a node in the middle of its snapshot download serves on its diagnostics endpoint.

#include <map>
#include <string>
#include <string_view>

namespace sample_node {

// "/debug/snapshot-sync".
std::string_view snapshotSync();
// "/debug/dbs".
std::string_view databaseNames();
// "/debug/dbs/<name>/tables" by database name.
const std::map<std::string, std::string, std::less<>>& databaseTables();

}  // namespace sample_node
