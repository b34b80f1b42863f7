#include <gtest/gtest.h>

#include "torrent/pex/feed.h"

namespace torrent::pex {
namespace {

pp::NodeAddr v4(std::uint8_t last, std::uint16_t port = 6881) { return {{10, 0, 0, last}, port}; }

pp::NodeAddr v6(std::uint8_t last) {
  std::vector<std::uint8_t> ip(16, 0);
  ip[0] = 0x20;
  ip[1] = 0x01;
  ip[15] = last;
  return {ip, 6881};
}

// Connects n distinct peers 10.0.0.1 ... 10.0.0.n.
void connect(feed& f, int n, int from = 1) {
  for (int i = from; i < from + n; ++i) f.Add(v4(static_cast<std::uint8_t>(i)), pp::PexOutgoingConn);
}

TEST(PexFeed, FirstMessageIsTheLiveSetLaterOnesTheChanges) {
  feed f;
  f.Add(v4(1), pp::PexOutgoingConn);
  f.Add(v6(2), pp::PexPrefersEncryption);
  auto [first, pos] = f.Genmsg(nullptr);
  EXPECT_EQ(first.Added, pp::CompactIPv4NodeAddrs{v4(1)});
  EXPECT_EQ(first.AddedFlags, std::vector<pp::PexPeerFlags>{pp::PexOutgoingConn});
  EXPECT_EQ(first.Added6, pp::CompactIPv6NodeAddrs{v6(2)});
  EXPECT_EQ(first.Added6Flags, std::vector<pp::PexPeerFlags>{pp::PexPrefersEncryption});
  EXPECT_EQ(f.numPending(pos), 0u);
  auto [none, same] = f.Genmsg(pos);
  EXPECT_EQ(none.Len(), 0u);
  EXPECT_EQ(same, pos);
  f.Add(v4(3), 0);
  EXPECT_EQ(f.numPending(pos), 1u);
  auto [next, pos2] = f.Genmsg(pos);
  EXPECT_EQ(next.Added, pp::CompactIPv4NodeAddrs{v4(3)});
  EXPECT_TRUE(next.Dropped.empty());
  EXPECT_NE(pos2, pos);
}

TEST(PexFeed, DropsAreHeldWhileFewAreLive) {
  feed f;
  connect(f, 24);
  auto [m0, pos] = f.Genmsg(nullptr);
  EXPECT_EQ(m0.Added.size(), 24u);
  // 23 live: the drop waits.
  f.Drop(v4(1), pp::PexOutgoingConn);
  EXPECT_EQ(f.numPending(pos), 0u);
  // 24 live, then 25: the held drop enters the feed just before the add that made 25.
  connect(f, 1, 100);
  EXPECT_EQ(f.numPending(pos), 1u);
  connect(f, 1, 101);
  EXPECT_EQ(f.numPending(pos), 3u);
  auto [m, _] = f.Genmsg(pos);
  EXPECT_EQ(m.Dropped, pp::CompactIPv4NodeAddrs{v4(1)});
  EXPECT_EQ(m.Added, (pp::CompactIPv4NodeAddrs{v4(100), v4(101)}));
}

TEST(PexFeed, HeldDropsAreBoundedThenFlowAtOnce) {
  feed f;
  connect(f, 60);
  auto [m0, pos] = f.Genmsg(nullptr);
  // Down to 25 live the drops flow; below that 25 are held.
  for (int i = 1; i <= 60; ++i) f.Drop(v4(static_cast<std::uint8_t>(i)), 0);
  EXPECT_EQ(f.numPending(pos), 35u);
  connect(f, 2, 61);
  EXPECT_EQ(f.numPending(pos), 37u);
  // With 25 held, a drop enters the feed at once.
  f.Drop(v4(61), 0);
  EXPECT_EQ(f.numPending(pos), 38u);
}

TEST(PexFeed, AnAddAndADropBetweenMessagesCancel) {
  feed f;
  connect(f, 30);
  auto [m0, pos] = f.Genmsg(nullptr);
  f.Add(v4(99), 0);
  f.Drop(v4(99), 0);
  f.Drop(v4(5), 0);
  f.Add(v4(5), 0);
  auto [m, last] = f.Genmsg(pos);
  EXPECT_EQ(m.Len(), 0u);
  EXPECT_EQ(f.numPending(last), 0u);
  // The live set forgets the transient peer too.
  auto [now, _] = f.Genmsg(nullptr);
  EXPECT_EQ(now.Added.size(), 30u);
  EXPECT_EQ(now.AddedFlags.size(), 30u);
}

TEST(PexFeed, LaterMessagesCarryAtMostFiftyOfEachKind) {
  feed f;
  f.Add(v4(250), 0);
  auto [m0, pos] = f.Genmsg(nullptr);
  connect(f, 120);
  auto [first, at] = f.Genmsg(nullptr);
  EXPECT_EQ(first.Added.size(), 121u);  // the first message is the whole live set
  auto [m1, pos1] = f.Genmsg(pos);
  EXPECT_EQ(m1.Added.size(), maxMsgDelta);
  auto [m2, pos2] = f.Genmsg(pos1);
  EXPECT_EQ(m2.Added.size(), maxMsgDelta);
  auto [m3, pos3] = f.Genmsg(pos2);
  EXPECT_EQ(m3.Added.size(), 20u);
  EXPECT_EQ(f.numPending(pos3), 0u);
}

TEST(PexFeed, ResetForgetsEverything) {
  feed f;
  connect(f, 3);
  f.setRest(Clock::now() + std::chrono::hours(1));
  f.Reset();
  EXPECT_EQ(f.Genmsg(nullptr).first.Len(), 0u);
  EXPECT_EQ(f.rest(), Clock::time_point{});
}

TEST(PexFeed, AFeedNobodyReadsIsFreedWithoutRecursion) {
  // Events behind one reader only: letting go of it frees them one at a time.
  feed f;
  connect(f, 30);
  auto [m0, pos] = f.Genmsg(nullptr);
  for (int i = 0; i < 100000; ++i) {
    f.Add(v4(200), 0);
    f.Drop(v4(200), 0);
  }
  EXPECT_EQ(f.numPending(pos), 200000u);
  pos.reset();
  f.Reset();
}

}  // namespace
}  // namespace torrent::pex
