// The publish-subscribe hub: a released subscription stops receiving, and a subscriber that never
// reads holds a bounded queue (coalesced by key, or without a key the newest values).

#include <gtest/gtest.h>

#include <map>

#include "torrent/pubsub/pubsub.h"

namespace torrent::pubsub {
namespace {

struct Change {
  int key = 0;
  int value = 0;
};

KeyFunc<Change> byKey() {
  return [](const Change& c) { return static_cast<std::uint64_t>(c.key); };
}

TEST(PubSub, ReleasedSubscriptionIsClosedAndLetGo) {
  PubSub<Change> hub(byKey());
  auto kept = hub.Subscribe();
  auto released = hub.Subscribe();
  EXPECT_EQ(hub.Subscribers(), 2u);
  released.reset();
  for (int i = 0; i < 1000; ++i) hub.Publish({i % 3, i});
  EXPECT_EQ(hub.Subscribers(), 1u);
  EXPECT_EQ(kept->Queued(), 1000u);
}

TEST(PubSub, SubscriberThatNeverReadsGetsTheLatestValueOfEachKey) {
  constexpr std::size_t cap = 16;
  PubSub<Change> hub(byKey(), cap);
  auto sub = hub.Subscribe();
  // Keys 0..3 first, then a million values over keys 0..4.
  std::map<int, int> last;
  for (int i = 0; i < 1'000'000; ++i) {
    const Change c{i < 4 ? i : i % 5, i};
    hub.Publish(c);
    last[c.key] = c.value;
    ASSERT_LE(sub->Queued(), cap + 5);
  }
  std::map<int, int> seen;
  std::vector<int> order;
  while (auto c = sub->TryNext()) {
    seen[c->key] = c->value;
    order.push_back(c->value);
  }
  EXPECT_EQ(seen, last);
  // The values queued before it filled, but for the newest of each key, came in publishing order.
  ASSERT_GE(order.size(), cap);
  for (std::size_t i = 0; i + 1 < cap - 5; ++i) EXPECT_LT(order[i], order[i + 1]);
  // Values published after it was drained queue again.
  hub.Publish({2, -7});
  const auto again = sub->TryNext();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->value, -7);
}

TEST(PubSub, WithoutAKeyTheOldestValuesAreDropped) {
  PubSub<Change> hub(nullptr, 8);
  auto sub = hub.Subscribe();
  for (int i = 0; i < 100; ++i) hub.Publish({0, i});
  EXPECT_EQ(sub->Queued(), 8u);
  for (int want = 92; want < 100; ++want) EXPECT_EQ(sub->TryNext()->value, want);
  EXPECT_FALSE(sub->TryNext());
}

TEST(PubSub, CloseEndsEverySubscriptionAfterItsQueuedValues) {
  PubSub<Change> hub(byKey());
  auto sub = hub.Subscribe();
  hub.Publish({1, 1});
  hub.Close();
  EXPECT_EQ(sub->Next()->value, 1);
  EXPECT_FALSE(sub->Next());
  EXPECT_TRUE(hub.Subscribe()->Closed());
}

}  // namespace
}  // namespace torrent::pubsub
