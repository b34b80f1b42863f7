// The built-in preverified lists: every network carries exactly the published segment files, each
// kind in consecutive ranges without gaps or overlaps.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "chain/snapcfg/networks.h"
#include "chain/snapcfg/snapcfg.h"

namespace ostrim::chain::snapcfg {
namespace {

// Describes one kind of segment as a run of ranges in thousands of blocks. The numbers must fit
// together: from + 500 * spans500 + 100 * spans100 = end. Mainnet headers, for instance, give 0 +
// 36 * 500 + 16 * 100 = 19600.
struct KindExpect {
  std::string kind;
  int from;      // thousands
  int spans500;  // spans of 500 first...
  int spans100;  // ...then spans of 100
  int end;       // thousands
};

struct NetworkExpect {
  std::string network;
  // The sum of all spans over all kinds. For mainnet that is 3 * (36 + 16) + 89 + 3 = 248.
  std::size_t entries;
  std::vector<KindExpect> kinds;
};

// GoogleTest finds this by its name and argument type, and then shows the network name for a
// parameter instead of its raw bytes.
void PrintTo(const NetworkExpect& n, std::ostream* os) { *os << n.network; }

// Gives several kinds the same ranges, starting at block 0. Kinds that start later, such as
// blobsidecars, are written out in full.
std::vector<KindExpect> same(std::vector<std::string> kinds, int n500, int n100, int end) {
  std::vector<KindExpect> out;
  for (auto& k : kinds) out.push_back({k, 0, n500, n100, end});
  return out;
}

std::vector<KindExpect> operator+(std::vector<KindExpect> a, std::vector<KindExpect> b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<NetworkExpect>& expected() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid. When a list gains segments, the entry count, the spans and the end all have to change
  // together.
  static const std::vector<NetworkExpect> e = {
      {"mainnet", 248,
       same({"headers", "bodies", "transactions"}, 36, 16, 19600) +
           std::vector<KindExpect>{{"beaconblocks", 0, 0, 89, 8900},
                                   {"blobsidecars", 8600, 0, 3, 8900}}},
      {"sepolia", 123,
       same({"headers", "bodies", "transactions"}, 8, 16, 5600) +
           std::vector<KindExpect>{{"beaconblocks", 0, 0, 47, 4700},
                                   {"blobsidecars", 4200, 0, 4, 4600}}},
      {"goerli", 51, same({"headers", "bodies", "transactions"}, 17, 0, 8500)},
      {"mumbai", 535,
       same({"headers", "bodies", "transactions", "borevents", "borspans"}, 86, 21, 45100)},
      {"amoy", 315,
       same({"headers", "bodies", "transactions", "borevents", "borspans"}, 0, 63, 6300)},
      {"bor-mainnet", 741,
       same({"headers", "bodies", "transactions"}, 102, 53, 56300) +
           same({"borevents", "borspans"}, 102, 36, 54600)},
      {"gnosis", 282, same({"headers", "bodies", "transactions"}, 60, 34, 33400)},
      {"chiado", 228, same({"headers", "bodies", "transactions"}, 4, 72, 9200)},
  };
  return e;
}

struct Range {
  int from;
  int to;
};

// "v1-<6 digits>-<6 digits>-<kind>.seg"
bool parseName(const std::string& name, std::string& kind, Range& r) {
  // The length is tested first because the fixed positions after it would otherwise be read past
  // the end. 21 is the 17 characters before the kind plus the 4 of ".seg".
  if (name.size() < 21 || name.compare(0, 3, "v1-") != 0 || name[9] != '-' || name[16] != '-' ||
      !name.ends_with(".seg")) {
    return false;
  }
  const auto num = [&](std::size_t at, int& out) {
    const auto [p, ec] = std::from_chars(name.data() + at, name.data() + at + 6, out);
    // from_chars stops at the first character that is not a digit, so reaching the end of the
    // field shows that all six were used.
    return ec == std::errc() && p == name.data() + at + 6;
  };
  // For "v1-000000-000500-headers.seg", 28 characters long, this takes 28 - 17 - 4 = 7 characters
  // from position 17: "headers".
  kind = name.substr(17, name.size() - 17 - 4);
  return num(3, r.from) && num(10, r.to) && !kind.empty();
}

bool isInfoHash(const std::string& h) {
  return h.size() == 40 && std::all_of(h.begin(), h.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

class BuiltInList : public testing::TestWithParam<NetworkExpect> {};

TEST_P(BuiltInList, HoldsEveryPublishedSegmentInConsecutiveRanges) {
  const NetworkExpect& want = GetParam();
  const Preverified* list = preverifiedByNetwork(want.network);
  // Stops here for an unknown network, since everything below dereferences the list.
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->size(), want.entries);
  // Equal neighbours would pass this check, but a repeated name fails further down, where its
  // range does not start at the previous end.
  EXPECT_TRUE(std::is_sorted(list->begin(), list->end(),
                             [](const auto& a, const auto& b) { return a.Name < b.Name; }));

  std::map<std::string, std::vector<Range>> byKind;
  for (const PreverifiedItem& item : *list) {
    std::string kind;
    Range r{};
    ASSERT_TRUE(parseName(item.Name, kind, r)) << item.Name;
    EXPECT_TRUE(isInfoHash(item.Hash)) << item.Name << " " << item.Hash;
    byKind[kind].push_back(r);
  }
  // Together with the lookup of each expected kind below, the equal count rules out kinds that are
  // not expected.
  ASSERT_EQ(byKind.size(), want.kinds.size());
  for (const KindExpect& k : want.kinds) {
    SCOPED_TRACE(k.kind);
    auto it = byKind.find(k.kind);
    ASSERT_NE(it, byKind.end());
    std::vector<Range>& ranges = it->second;
    // Puts the ranges in block order, which the walk below relies on.
    std::sort(ranges.begin(), ranges.end(), [](Range a, Range b) { return a.from < b.from; });
    ASSERT_EQ(ranges.size(), static_cast<std::size_t>(k.spans500 + k.spans100));
    // The block, in thousands, at which the next range must start. A gap makes the next start too
    // high and an overlap makes it too low. Mainnet's blobsidecars go from 8600 through 8700 and
    // 8800 to 8900.
    int at = k.from;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      // The longer ranges must come first: a 100 span among the first spans500 ranges is an error
      // even if the total still adds up.
      const int span = static_cast<int>(i) < k.spans500 ? 500 : 100;
      EXPECT_EQ(ranges[i].from, at) << "range " << i;
      EXPECT_EQ(ranges[i].to - ranges[i].from, span) << "range " << i;
      at = ranges[i].to;
    }
    EXPECT_EQ(at, k.end);
  }
}

INSTANTIATE_TEST_SUITE_P(Networks, BuiltInList, testing::ValuesIn(expected()),
                         [](const auto& info) {
                           std::string n = info.param.network;
                           // GoogleTest does not allow a hyphen in a test name, so bor-mainnet
                           // becomes bor_mainnet.
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

TEST(BuiltInLists, NamedAccessorsAndLookupAgree) {
  // Matched with kNetworks by index below, so a new network must be added here at the same
  // position; a longer kNetworks would read past the end of this vector.
  const std::vector<const Preverified*> named = {
      &MainnetPreverified(), &SepoliaPreverified(),    &GoerliPreverified(),
      &MumbaiPreverified(),  &AmoyPreverified(),       &BorMainnetPreverified(),
      &GnosisPreverified(),  &ChiadoPreverified()};
  std::size_t total = 0;
  for (std::size_t i = 0; i < kNetworks.size(); ++i) {
    // Compares pointers: both ways must lead to the same list object, not just to equal contents.
    EXPECT_EQ(preverifiedByNetwork(kNetworks[i]), named[i]) << kNetworks[i];
    total += named[i]->size();
  }
  // The sum of the entry counts in expected(), so it has to change whenever one of them does.
  EXPECT_EQ(total, 2523u);
  EXPECT_EQ(preverifiedByNetwork("holesky"), nullptr);
  EXPECT_EQ(preverifiedByNetwork(""), nullptr);
}

TEST(BuiltInLists, WebseedsOfEveryNetworkAreSixSortedEndpoints) {
  const auto& seeds = NetworkWebseeds();
  // Every network is looked up below, so an equal size leaves no room for seeds of an unlisted
  // one.
  EXPECT_EQ(seeds.size(), kNetworks.size());
  for (std::string_view n : kNetworks) {
    SCOPED_TRACE(n);
    const auto it = seeds.find(std::string(n));
    ASSERT_NE(it, seeds.end());
    EXPECT_EQ(it->second.size(), 6u);
    EXPECT_TRUE(std::is_sorted(it->second.begin(), it->second.end()));
    for (const std::string& s : it->second) EXPECT_TRUE(s.starts_with("v1:https://")) << s;
  }
}

}  // namespace
}  // namespace ostrim::chain::snapcfg
