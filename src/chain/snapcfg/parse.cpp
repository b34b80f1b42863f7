/*
 * Both parsers decode with decodeStringTable, end the process if that fails, and return sorted
 * vectors; fromToml keeps names and hashes through doSort, webseedsParse only the values.
 */
#include <algorithm>

#include "base/fatal.h"
#include "chain/snapcfg/snapcfg.h"

namespace ostrim::chain::snapcfg {

Preverified doSort(const StringTable& entries) {
  Preverified out;
  out.reserve(entries.size());
  for (const auto& [name, hash] : entries) out.push_back(PreverifiedItem{name, hash});
  // The table is a hash map with unspecified iteration order, so sorting makes the result
  // repeatable. Its keys are unique, so no two items tie.
  std::sort(out.begin(), out.end(),
            [](const PreverifiedItem& a, const PreverifiedItem& b) { return a.Name < b.Name; });
  return out;
}

Preverified fromToml(std::string_view doc) {
  const Result<StringTable> entries = decodeStringTable(doc);
  if (!entries) fatal(entries.error().message());
  return doSort(*entries);
}

std::vector<std::string> webseedsParse(std::string_view doc) {
  const Result<StringTable> entries = decodeStringTable(doc);
  if (!entries) fatal(entries.error().message());
  std::vector<std::string> out;
  out.reserve(entries->size());
  for (const auto& entry : *entries) out.push_back(entry.second);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace ostrim::chain::snapcfg
