/*
 * Feeds small documents to the snapshot list readers and compares the results. Documents of name
 * and hash pairs become lists sorted by name, while webseed documents become sorted lists of their
 * values alone. Input that cannot be decoded ends the process with status 2, so those cases run as
 * death tests in a child process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chain/snapcfg/snapcfg.h"

namespace ostrim::chain::snapcfg {
namespace {

using testing::ElementsAre;
using testing::ExitedWithCode;

// The names decide the order, not the hashes: "cc" comes out first because 'H' (0x48) is a smaller
// byte than 'h' (0x68).
TEST(DoSort, OrdersByNameBytewise) {
  const StringTable entries{
      {"v1-000500-001000-headers.seg", "bb"},
      {"v1-000000-000500-headers.seg", "aa"},
      {"v1-000000-000500-Headers.seg", "cc"},  // capitals sort before lower case
  };
  EXPECT_THAT(doSort(entries), ElementsAre(PreverifiedItem{"v1-000000-000500-Headers.seg", "cc"},
                                           PreverifiedItem{"v1-000000-000500-headers.seg", "aa"},
                                           PreverifiedItem{"v1-000500-001000-headers.seg", "bb"}));
}

TEST(FromToml, ReadsLiteralStringLines) {
  // The last line may lack its line break; an empty line may follow.
  for (const char* doc : {"'v1-000500-001000-bodies.seg' = 'b'\n'v1-000000-000500-bodies.seg' = 'a'",
                          "'v1-000500-001000-bodies.seg' = 'b'\n'v1-000000-000500-bodies.seg' = 'a'\n\n"}) {
    // Both documents name block 500 before block 0, so this order also shows that reading sorts.
    EXPECT_THAT(fromToml(doc), ElementsAre(PreverifiedItem{"v1-000000-000500-bodies.seg", "a"},
                                           PreverifiedItem{"v1-000500-001000-bodies.seg", "b"}));
  }
}

TEST(FromToml, EmptyDocumentGivesEmptyList) {
  EXPECT_TRUE(fromToml("").empty());
  EXPECT_TRUE(fromToml("\n\n").empty());
}

TEST(FromTomlDeathTest, UndecodableDocumentStopsTheProcess) {
  EXPECT_EXIT(fromToml("'v1-000000-000500-bodies.seg' = bareword\n"), ExitedWithCode(2),
              "^toml: line 1");
  // Values must be texts: a number or a table is no file hash.
  EXPECT_EXIT(fromToml("'a' = 1\n"), ExitedWithCode(2), "not a string");
  EXPECT_EXIT(fromToml("[section]\n'a' = 'b'\n"), ExitedWithCode(2), "not a string");
  // A repeated key is refused on its second line instead of replacing the first value.
  EXPECT_EXIT(fromToml("'a' = 'x'\n'a' = 'y'\n"), ExitedWithCode(2), "^toml: line 2");
}

TEST(WebseedsParse, KeepsValuesSortedAndDropsKeys) {
  // Key order would give "v1:b" first, so the result is sorted by value.
  EXPECT_THAT(webseedsParse("\"z\" = \"v1:a\"\n\"a\" = \"v1:b\"\n"), ElementsAre("v1:a", "v1:b"));
  EXPECT_TRUE(webseedsParse("").empty());
}

TEST(WebseedsParseDeathTest, UndecodableDocumentStopsTheProcess) {
  EXPECT_EXIT(webseedsParse("\"a\" = v1:x\n"), ExitedWithCode(2), "^toml: line 1");
}

TEST(MergeSteps, LargestSpanFirst) {
  init();
  init();  // idempotent
  // ElementsAre fixes the length too, so a second init that added a step again would fail here.
  EXPECT_THAT(SnapshotMergeSteps(), ElementsAre(500000u, 100000u, 10000u));
  EXPECT_THAT(DefaultMergeSteps, ElementsAre(100000u, 10000u));
}

}  // namespace
}  // namespace ostrim::chain::snapcfg
