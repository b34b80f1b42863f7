/*
 * Checks node ids in two ways: whether an id is tied to an IP address, using fixed pairs of both,
 * and how many leading bits two ids share, which decides the bucket. Ids generated by the code are
 * fed back into its own checks.
 */
#include "torrent/dht/id.h"

#include <gtest/gtest.h>

#include <boost/algorithm/hex.hpp>

namespace torrent::dht {
namespace {

// Nothing bounds the write, so h must hold exactly 40 hex digits to fill the 20 bytes.
Id fromHex(const std::string& h) {
  Id id;
  boost::algorithm::unhex(h.begin(), h.end(), id.begin());
  return id;
}

TEST(NodeId, AddressTiedIdsMatchTheKnownExamples) {
  const struct {
    const char* ip;
    const char* id;
  } cases[] = {
      {"124.31.75.21", "5fbfbff10c5d6a4ec8a88e4c6ab4c28b95eee401"},
      {"21.75.31.124", "5a3ce9c14e7a08645677bbd1cfe7d8f956d53256"},
      {"65.23.51.170", "a5d43220bc8f112a3d426c84764f8c2a1150e616"},
      {"84.124.73.14", "1b0321dd1bb1fe518101ceef99462b947a01ff41"},
      {"43.213.53.83", "e56f6cbf5b7c4be0237986d5243b87aa6d51305a"},
  };
  for (const auto& c : cases) {
    const auto ip = *net::ParseIP(c.ip);
    const Id want = fromHex(c.id);
    EXPECT_TRUE(IdFitsIp(want, ip)) << c.ip;
    EXPECT_FALSE(IdFitsIp(want, *net::ParseIP("1.1.1.1"))) << c.ip;
    const Id made = SecureId(ip, want[19]);
    EXPECT_TRUE(std::equal(made.begin(), made.begin() + 2, want.begin())) << c.ip;
    // The mask keeps the top five bits, so together with the two bytes above 21 bits must match.
    EXPECT_EQ(made[2] & 0xf8, want[2] & 0xf8) << c.ip;
    EXPECT_EQ(made[19], want[19]) << c.ip;
  }
  EXPECT_TRUE(IdFitsIp(SecureId(*net::ParseIP("2001:db8::1"), 3), *net::ParseIP("2001:db8::1")));
}

TEST(NodeId, PrefixesAndBuckets) {
  Id a{};
  Id b{};
  EXPECT_EQ(CommonPrefixLen(a, b), 160);
  b[0] = 0x80;
  EXPECT_EQ(CommonPrefixLen(a, b), 0);
  b[0] = 0;
  b[2] = 0x01;
  // Two zero bytes give 16 equal bits, and 0x01 adds seven more before the first difference.
  EXPECT_EQ(CommonPrefixLen(a, b), 23);
  const Id self = RandomId();
  for (const int bits : {0, 1, 7, 8, 9, 100, 159}) EXPECT_EQ(CommonPrefixLen(self, RandomIdInBucket(self, bits)), bits);
}

}  // namespace
}  // namespace torrent::dht
