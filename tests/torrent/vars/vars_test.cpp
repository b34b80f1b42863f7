/*
 * Checks that a counter map folds keys beyond its cap into one overflow key, and that a published
 * name keeps its first value.
 */
#include <gtest/gtest.h>

#include "base/format.h"
#include "torrent/vars/vars.h"

namespace torrent::vars {
namespace {

TEST(Map, KeysFromPeersAreCappedUnderOneOverflowKey) {
  Map m(4);
  for (int i = 0; i < 1000; ++i) m.Add(ostrim::Sprintf("client %d", i), 1);
  m.Add("client 0", 1);  // a key already present keeps counting under its own name
  // The overflow key takes one of the 4 slots: clients 0 to 2 keep their own counts, and the other
  // 1000 - 3 = 997 adds land under it.
  EXPECT_EQ(m.Len(), 4u);
  EXPECT_EQ(m.Value("client 0"), 2);
  EXPECT_EQ(m.Value("client 2"), 1);
  EXPECT_EQ(m.Value("client 3"), 0);
  EXPECT_EQ(m.Value(OverflowKey), 997);
  EXPECT_EQ(m.String(), "{\"(other)\": 997, \"client 0\": 2, \"client 1\": 1, \"client 2\": 1}");
}

TEST(Registry, PublishKeepsTheFirstAndNewMapFindsIt) {
  const auto a = NewMap("vars_test map");
  a->Add("k", 3);
  EXPECT_EQ(NewMap("vars_test map")->Value("k"), 3);
  Publish("vars_test map", std::make_shared<Int>());
  EXPECT_EQ(Get("vars_test map"), a);
}

}  // namespace
}  // namespace torrent::vars
