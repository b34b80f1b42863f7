/*
 * Checks that a Range prints as first-last: description, with an IPv4-mapped IPv6 bound shown as
 * plain IPv4.
 */
#include <gtest/gtest.h>

#include "torrent/iplist/iplist.h"

namespace torrent::iplist {
namespace {

TEST(Range, String) {
  const Range r{boost::asio::ip::make_address("10.0.0.1"), boost::asio::ip::make_address("::ffff:10.0.0.9"),
                "lan"};
  EXPECT_EQ(r.String(), "10.0.0.1-10.0.0.9: lan");
}

}  // namespace
}  // namespace torrent::iplist
