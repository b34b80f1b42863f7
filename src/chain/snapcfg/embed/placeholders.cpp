/*
 * Expands a compact table of block ranges into text documents instead of storing every line.
 * publishedFiles() describes each network as runs, and placeholderPreverified() turns the matching
 * runs into sorted file names with a hash each. placeholderWebseeds() does not consult the table,
 * so an unknown network gets an empty file list but still gets seed lines.
 */
#include "chain/snapcfg/embed/placeholders.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace ostrim::chain::snapcfg::embed {
namespace {

// The files of one kind: consecutive spans (in thousands of blocks, or of slots for the beacon
// kinds) from `from`, first `spans500` of 500, then `spans100` of 100.
struct KindRun {
  std::string_view kind;
  int from;
  int spans500;
  int spans100;
};

struct NetworkFiles {
  std::string_view network;
  std::vector<KindRun> runs;
};

// The views are stored, not the text, so kinds must outlive the static table; string literals do.
std::vector<KindRun> blockKinds(std::initializer_list<std::string_view> kinds, int spans500,
                                int spans100) {
  std::vector<KindRun> out;
  for (std::string_view k : kinds) out.push_back({k, 0, spans500, spans100});
  return out;
}

std::vector<KindRun> concat(std::vector<KindRun> a, const std::vector<KindRun>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<NetworkFiles>& publishedFiles() {
  // For mainnet headers, 36 spans of 500 reach 18000 and 16 spans of 100 go on to 19600.
  static const std::vector<NetworkFiles> files = {
      {"mainnet", concat(blockKinds({"headers", "bodies", "transactions"}, 36, 16),
                         {{"beaconblocks", 0, 0, 89}, {"blobsidecars", 8600, 0, 3}})},
      {"sepolia", concat(blockKinds({"headers", "bodies", "transactions"}, 8, 16),
                         {{"beaconblocks", 0, 0, 47}, {"blobsidecars", 4200, 0, 4}})},
      {"goerli", blockKinds({"headers", "bodies", "transactions"}, 17, 0)},
      {"mumbai",
       blockKinds({"headers", "bodies", "transactions", "borevents", "borspans"}, 86, 21)},
      {"amoy", blockKinds({"headers", "bodies", "transactions", "borevents", "borspans"}, 0, 63)},
      {"bor-mainnet", concat(blockKinds({"headers", "bodies", "transactions"}, 102, 53),
                             blockKinds({"borevents", "borspans"}, 102, 36))},
      {"gnosis", blockKinds({"headers", "bodies", "transactions"}, 60, 34)},
      {"chiado", blockKinds({"headers", "bodies", "transactions"}, 4, 72)},
  };
  return files;
}

std::string segmentName(int from, int to, std::string_view kind) {
  char buf[64];
  // Zero padding to six digits makes text order agree with numeric order for bounds below 1000000,
  // which the sort relies on.
  std::snprintf(buf, sizeof buf, "v1-%06d-%06d-", from, to);
  return std::string(buf) + std::string(kind) + ".seg";
}

}  // namespace

std::string placeholderPreverified(std::string_view network) {
  std::vector<std::string> names;
  for (const NetworkFiles& nf : publishedFiles()) {
    if (nf.network != network) continue;
    for (const KindRun& run : nf.runs) {
      // Carried from the first loop into the second, so the spans of 100 start exactly where those
      // of 500 end.
      int at = run.from;
      for (int i = 0; i < run.spans500; ++i, at += 500) names.push_back(segmentName(at, at + 500, run.kind));
      for (int i = 0; i < run.spans100; ++i, at += 100) names.push_back(segmentName(at, at + 100, run.kind));
    }
  }
  // Names were added kind by kind; sorting orders them by range first, then by kind.
  std::sort(names.begin(), names.end());
  // Parentheses matter: braces would build a two-character string from the values 40 and '0'.
  const std::string zeroHash(40, '0');
  std::string doc;
  for (const std::string& n : names) doc += "'" + n + "' = '" + zeroHash + "'\n";
  return doc;
}

std::string placeholderWebseeds(std::string_view network) {
  const std::string host = "." + std::string(network) + ".webseed.invalid";
  std::string doc;
  for (int i = 1; i <= 5; ++i) {
    doc += "\"seed" + std::to_string(i) + "\" = \"v1:https://snapshots-" + std::to_string(i) + host +
           "\"\n";
  }
  doc += "\"cl\" = \"v1:https://cl-snapshots" + host + "\"\n";
  return doc;
}

}  // namespace ostrim::chain::snapcfg::embed
