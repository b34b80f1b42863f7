#pragma once
// The snapshot files each known network publishes (preverified lists of segment file names with
// their torrent info hashes), the web seeds that serve them, and the span sizes that segment files
// are merged into.
//
// The lists and web-seed tables are built into the program. They are read when first asked for:
// the build has already read every built-in document with the same reader, so reading them cannot
// fail at run time, and start-up does not pay for thousands of entries (several milliseconds)
// that nobody may look at.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "chain/snapcfg/toml_table.h"

namespace ostrim::chain::snapcfg {

struct PreverifiedItem {
  std::string Name;  // segment file name, e.g. "v1-000000-000500-bodies.seg"
  std::string Hash;  // torrent info hash, 40 lower-case hex digits
  friend bool operator==(const PreverifiedItem&, const PreverifiedItem&) = default;
};

// Sorted by Name.
using Preverified = std::vector<PreverifiedItem>;

// The items of a TOML document of '<file name>' = '<info hash>' lines, sorted by name. A document
// that does not decode ends the process with the reader's error (exit status 2).
Preverified fromToml(std::string_view doc);

// One item per entry, key as Name and value as Hash, sorted by Name in byte order.
Preverified doSort(const StringTable& entries);

// The values of a web-seed document, sorted in byte order (the keys are only labels). A document
// that does not decode ends the process with the reader's error.
std::vector<std::string> webseedsParse(std::string_view doc);

// The built-in preverified lists.
const Preverified& MainnetPreverified();
const Preverified& SepoliaPreverified();
const Preverified& GoerliPreverified();
const Preverified& MumbaiPreverified();
const Preverified& AmoyPreverified();
const Preverified& BorMainnetPreverified();
const Preverified& GnosisPreverified();
const Preverified& ChiadoPreverified();

// The list of a network named as in kNetworks ("bor-mainnet", ...), or nullptr.
const Preverified* preverifiedByNetwork(std::string_view network);

// Network name -> its web-seed values ("v1:" and an HTTPS base address), sorted.
const std::unordered_map<std::string, std::vector<std::string>>& NetworkWebseeds();

// Block counts, largest first, of the spans segment files are merged into.
inline constexpr std::array<std::uint64_t, 2> DefaultMergeSteps = {100000, 10000};
// 500000 followed by DefaultMergeSteps.
const std::vector<std::uint64_t>& SnapshotMergeSteps();

// Builds the merge steps. Idempotent.
void init();

}  // namespace ostrim::chain::snapcfg
