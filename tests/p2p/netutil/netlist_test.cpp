/*
 * These tests check the built-in lists of local and special-purpose networks, first by their sizes
 * and then by addresses at or near range edges. A separate death test shows that adding malformed
 * text ends the process instead of returning an error.
 */
#include "p2p/netutil/netlist.h"

#include <gtest/gtest.h>

namespace ostrim::p2p::netutil {
namespace {

TEST(Netlists, HoldTheirRanges) {
  // The lists are read after init(), and the table below holds references to them, not copies.
  init();
  EXPECT_EQ(localNetsIPv4().nets().size(), 4u);
  EXPECT_EQ(localNetsIPv6().nets().size(), 2u);
  EXPECT_EQ(specialNetsIPv4().nets().size(), 13u);
  EXPECT_EQ(specialNetsIPv6().nets().size(), 11u);
  EXPECT_EQ(specialNetsIPv6().nets()[2].String(), "2001:1::1/128");

  struct Case {
    const char* ip;
    const Netlist& list;
    bool in;
  };
  const Case cases[] = {
      {"0.1.2.3", localNetsIPv4(), true},
      {"10.200.0.1", localNetsIPv4(), true},
      {"172.31.0.1", localNetsIPv4(), true},
      {"172.32.0.1", localNetsIPv4(), false},
      {"192.168.7.7", localNetsIPv4(), true},
      {"8.8.8.8", localNetsIPv4(), false},
      {"fe80::1", localNetsIPv6(), true},
      {"fd00::1", localNetsIPv6(), true},
      {"2a00::1", localNetsIPv6(), false},
      {"192.0.0.7", specialNetsIPv4(), true},
      {"192.0.0.8", specialNetsIPv4(), false},
      {"192.0.0.9", specialNetsIPv4(), true},
      {"198.19.255.255", specialNetsIPv4(), true},
      {"255.255.255.255", specialNetsIPv4(), true},
      {"203.0.114.1", specialNetsIPv4(), false},
      {"2001:db8::5", specialNetsIPv6(), true},
      {"2001:1::1", specialNetsIPv6(), true},
      {"2001:1::2", specialNetsIPv6(), false},
      {"2002:1::", specialNetsIPv6(), true},
      {"100::ffff", specialNetsIPv6(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ip);
    EXPECT_EQ(c.list.Contains(*ParseIP(c.ip)), c.in);
  }
}

TEST(NetlistDeathTest, MalformedBuiltInTextEndsTheProcess) {
  // The block runs in a child process, which must exit with code 2 and print text matching the
  // pattern, so the test process survives.
  EXPECT_EXIT(
      {
        Netlist list;
        list.Add("10.0.0.0/40");
      },
      testing::ExitedWithCode(2), "invalid CIDR address: 10.0.0.0/40");
}

}  // namespace
}  // namespace ostrim::p2p::netutil
