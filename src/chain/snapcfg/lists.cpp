/*
 * Parses the embedded lists and seeds on first use and keeps them for the life of the process. A
 * network's position in kNetworks also indexes the embedded documents, and the named getters
 * hard-code that position, so the orders must agree.
 */
#include <mutex>

#include "chain/snapcfg/embedded.h"
#include "chain/snapcfg/networks.h"
#include "chain/snapcfg/snapcfg.h"

namespace ostrim::chain::snapcfg {
namespace {

// One flag per network, so asking for one list does not parse the others, and concurrent first
// callers wait for the same result. The index must be below kNetworks.size().
const Preverified& builtIn(std::size_t network) {
  static std::array<std::once_flag, kNetworks.size()> once;
  static std::array<Preverified, kNetworks.size()> lists;
  std::call_once(once[network],
                 [network] { lists[network] = fromToml(embedded::preverifiedDocs[network]); });
  return lists[network];
}

}  // namespace

const Preverified& MainnetPreverified() { return builtIn(0); }
const Preverified& SepoliaPreverified() { return builtIn(1); }
const Preverified& GoerliPreverified() { return builtIn(2); }
const Preverified& MumbaiPreverified() { return builtIn(3); }
const Preverified& AmoyPreverified() { return builtIn(4); }
const Preverified& BorMainnetPreverified() { return builtIn(5); }
const Preverified& GnosisPreverified() { return builtIn(6); }
const Preverified& ChiadoPreverified() { return builtIn(7); }

const Preverified* preverifiedByNetwork(std::string_view network) {
  for (std::size_t i = 0; i < kNetworks.size(); ++i) {
    if (kNetworks[i] == network) return &builtIn(i);
  }
  return nullptr;
}

const std::unordered_map<std::string, std::vector<std::string>>& NetworkWebseeds() {
  // Unlike the lists, the seeds of all networks are parsed together on the first call.
  static const auto seeds = [] {
    std::unordered_map<std::string, std::vector<std::string>> m;
    for (std::size_t i = 0; i < kNetworks.size(); ++i) {
      m.emplace(std::string(kNetworks[i]), webseedsParse(embedded::webseedDocs[i]));
    }
    return m;
  }();
  return seeds;
}

const std::vector<std::uint64_t>& SnapshotMergeSteps() {
  static const std::vector<std::uint64_t> steps = [] {
    // Braces give one element of value 500000, placed ahead of the default steps; parentheses
    // would give 500000 zeros.
    std::vector<std::uint64_t> s{500000};
    s.insert(s.end(), DefaultMergeSteps.begin(), DefaultMergeSteps.end());
    return s;
  }();
  return steps;
}

void init() { (void)SnapshotMergeSteps(); }

}  // namespace ostrim::chain::snapcfg
