#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "torrent/internal/nestedmaps/nestedmaps.h"

namespace torrent::nestedmaps {
namespace {

TEST(Path, SetCreatesLevelsAndDeleteRemovesEmptyOnes) {
  std::optional<std::map<std::string, std::map<int, std::string>>> halfOpen;
  auto root = Begin(halfOpen);
  auto a = Next(root, std::string("A"));
  auto ak = Next(a, 1);
  EXPECT_FALSE(ak.Exists());
  EXPECT_EQ(ak.Get(), "");
  ak.Set("attempt");
  ASSERT_TRUE(halfOpen);
  EXPECT_EQ(halfOpen->at("A").at(1), "attempt");
  Next(a, 2).Set("second");
  ak.Delete();
  EXPECT_TRUE(a.Exists());  // the inner map still holds key 2
  Next(a, 2).Delete();
  EXPECT_FALSE(a.Exists());
  EXPECT_FALSE(halfOpen.has_value());  // the last entry took the outer map with it
  ak.Set("again");
  EXPECT_EQ(halfOpen->at("A").at(1), "again");
}

}  // namespace
}  // namespace torrent::nestedmaps
