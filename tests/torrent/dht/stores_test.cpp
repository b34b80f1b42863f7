// The routing table, peer store, tokens and rate limiter: each bound pushed past.

#include <gtest/gtest.h>

#include "torrent/dht/id.h"
#include "torrent/dht/peer_store.h"
#include "torrent/dht/rate_limiter.h"
#include "torrent/dht/table.h"
#include "torrent/dht/tokens.h"

namespace torrent::dht {
namespace {

using namespace std::chrono_literals;

NodeAddr addr(int i) {
  const auto ip = net::IP(net::IPv4(static_cast<std::uint32_t>(0x0a000000 + i)));
  return NodeAddr{ip, static_cast<std::uint16_t>(1000 + i % 50000)};
}

TEST(Table, EveryBucketStaysWithinK) {
  const Id self = RandomId();
  Table t(self, 8);
  const auto now = Clock::now();
  // Nodes crowding the far half and the few nearest buckets, as a flood of made-up ids would.
  for (int i = 0; i < 5000; ++i) t.Add(NodeInfo{RandomIdInBucket(self, i % 4), addr(i)}, i % 2 == 0, now);
  // Each of these buckets was offered 1250 nodes. The parity of i also fixes the parity of the
  // bucket, so buckets 0 and 2 saw only verified nodes and 1 and 3 only unverified ones; both
  // kinds must fill to exactly 8.
  for (int b = 0; b < 4; ++b) EXPECT_EQ(t.BucketLen(b), 8u) << b;
  EXPECT_EQ(t.Len(), 32u);
  // Starting at 10000 keeps these addresses apart from the first loop's, since the table refuses a
  // second id for an address it holds.
  for (int i = 0; i < 5000; ++i) t.Add(NodeInfo{RandomId(), addr(10000 + i)}, true, now);
  for (int b = 0; b < 160; ++b) EXPECT_LE(t.BucketLen(b), 8u) << b;
  EXPECT_LE(t.Len(), 160u * 8);
}

TEST(Table, VerifiedNodesDisplaceUnverifiedAndFailingOnes) {
  const Id self = RandomId();
  Table t(self, 2);
  const auto now = Clock::now();
  const NodeInfo a{RandomIdInBucket(self, 0), addr(1)}, b{RandomIdInBucket(self, 0), addr(2)};
  const NodeInfo c{RandomIdInBucket(self, 0), addr(3)}, d{RandomIdInBucket(self, 0), addr(4)};
  ASSERT_TRUE(t.Add(a, true, now));
  ASSERT_TRUE(t.Add(b, false, now));
  EXPECT_FALSE(t.Add(c, false, now)) << "an unverified newcomer waits for room";
  EXPECT_TRUE(t.Add(c, true, now)) << "a verified one takes the unverified node's place";
  // The bucket now holds a and c, both verified and neither failed, so even a verified newcomer is
  // refused.
  EXPECT_FALSE(t.Add(d, true, now));
  t.Failed(a.Addr);
  t.Failed(a.Addr);
  EXPECT_TRUE(t.Add(d, true, now)) << "a node that keeps failing gives way";
  EXPECT_EQ(t.Len(), 2u);
  // A second id claimed from an address already held is not taken.
  EXPECT_FALSE(t.Add(NodeInfo{RandomIdInBucket(self, 1), c.Addr}, true, now));
  const auto closest = t.Closest(c.ID, 1);
  ASSERT_EQ(closest.size(), 1u);
  EXPECT_EQ(closest[0].ID, c.ID);
}

TEST(PeerStore, InfoHashesAndPeersAreCapped) {
  PeerStore s(10, 5, 30min);
  auto now = Clock::now();
  Id first = RandomId();
  s.Add(first, addr(0), now);
  for (int i = 0; i < 100; ++i) {
    // The clock moves before each announcement, so no two tie for the oldest.
    now += 1s;
    s.Add(RandomId(), addr(i), now);
  }
  EXPECT_EQ(s.NumInfoHashes(), 10u);
  EXPECT_EQ(s.NumPeers(first), 0u) << "the one announced least recently went first";
  const Id ih = RandomId();
  for (int i = 0; i < 100; ++i) {
    now += 1s;
    s.Add(ih, addr(i), now);
  }
  EXPECT_EQ(s.NumPeers(ih), 5u);
  const auto got = s.Get(ih, 50, now);
  ASSERT_EQ(got.size(), 5u);
  // The last five announcements are i = 95 to 99, with ports 1095 to 1099.
  for (const auto& p : got) EXPECT_GE(p.port, 1000 + 95) << "the newest peers stay";
  // Get leaves out peers older than 30 minutes by itself, before Expire has run.
  EXPECT_TRUE(s.Get(ih, 50, now + 31min).empty());
  s.Expire(now + 31min);
  EXPECT_EQ(s.NumInfoHashes(), 0u);
}

TEST(Tokens, BoundToTheAddressAndOneRotationLong) {
  auto now = Clock::now();
  Tokens t(5min, now);
  const auto ip = *net::ParseIP("192.0.2.1");
  const auto tok = t.Make(ip, now);
  EXPECT_TRUE(t.Valid(tok, ip, now));
  EXPECT_FALSE(t.Valid(tok, *net::ParseIP("192.0.2.2"), now));
  EXPECT_FALSE(t.Valid("", ip, now));
  // With a 5-minute rotation, 6 minutes is past one rotation and the token still holds; 11 minutes
  // is past two and it does not.
  EXPECT_TRUE(t.Valid(tok, ip, now + 6min));
  EXPECT_FALSE(t.Valid(tok, ip, now + 11min));
}

TEST(RateLimiter, FloodFromOneAddressIsCut) {
  RateLimiter l(10, 20, 100);
  auto now = Clock::now();
  const auto ip = *net::ParseIP("192.0.2.1");
  int allowed = 0;
  for (int i = 0; i < 1000; ++i) allowed += l.Allow(ip, now);
  // The clock stands still through the loop, so nothing refills and only the burst of 20 passes.
  EXPECT_EQ(allowed, 20);
  now += 1s;
  allowed = 0;
  for (int i = 0; i < 1000; ++i) allowed += l.Allow(ip, now);
  EXPECT_EQ(allowed, 10);
  EXPECT_TRUE(l.Allow(*net::ParseIP("192.0.2.2"), now)) << "other addresses are not held back";
}

TEST(RateLimiter, AddressTableIsCapped) {
  RateLimiter l(1, 2, 64);
  auto now = Clock::now();
  int allowed = 0;
  // Spoofed sources, each sending more than its burst: the table fills, then new addresses share
  // one overflow bucket.
  for (int i = 0; i < 10000; ++i) {
    const auto ip = net::IP(net::IPv4(static_cast<std::uint32_t>(0x0a000000 + i)));
    for (int j = 0; j < 3; ++j) allowed += l.Allow(ip, now);
  }
  EXPECT_LE(l.Len(), 64u);
  // The 64 tracked addresses each get 2 of their 3 tries, and the other 9936 share a single burst
  // of 2, which makes 130.
  EXPECT_EQ(allowed, 64 * 2 + 2);
  // Once the known addresses have been idle long enough, room is made for new ones.
  now += 10s;
  // Ten seconds at 1 per second is more than enough to refill a burst of 2, so the old entries are
  // dropped and only the new address remains.
  EXPECT_TRUE(l.Allow(*net::ParseIP("198.51.100.1"), now));
  EXPECT_EQ(l.Len(), 1u);
}

}  // namespace
}  // namespace torrent::dht
