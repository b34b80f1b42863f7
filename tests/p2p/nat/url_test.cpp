/*
 * These table-driven checks pin down how absolute URLs are split into host, port and path, and how
 * references are resolved against a base. Rows hold an input and either the expected result or a
 * null pointer for a refusal. The second test gets its base from the parser checked by the first,
 * so a parsing error shows up in both.
 */
#include "p2p/nat/url.h"

#include <gtest/gtest.h>

namespace ostrim::p2p::nat {
namespace {

TEST(ParseHttpUrl, Forms) {
  struct Case {
    const char* in;
    const char* host;  // nullptr: rejected
    int port;
    const char* path;
  };
  const Case cases[] = {
      {"http://192.168.1.1:5000/rootDesc.xml", "192.168.1.1", 5000, "/rootDesc.xml"},
      {"HTTP://10.0.0.1/desc?x=1#frag", "10.0.0.1", 80, "/desc?x=1"},
      {"http://router.lan", "router.lan", 80, "/"},
      {"http://[fe80::1]:49152/d.xml", "fe80::1", 49152, "/d.xml"},
      {"http://10.0.0.1?q", "10.0.0.1", 80, "/?q"},
      {"https://10.0.0.1/", nullptr, 0, nullptr},
      {"ftp://10.0.0.1/", nullptr, 0, nullptr},
      {"http://user@10.0.0.1/", nullptr, 0, nullptr},
      {"http://10.0.0.1:0/", nullptr, 0, nullptr},
      {"http://10.0.0.1:65536/", nullptr, 0, nullptr},
      {"http://10.0.0.1:80x/", nullptr, 0, nullptr},
      {"http:///path", nullptr, 0, nullptr},
      {"http://10.0.0.1/a b", nullptr, 0, nullptr},
      {"http://[fe80::1/", nullptr, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const auto url = ParseHttpUrl(c.in);
    // A refused row ends here, before the result is dereferenced and before its null path is
    // compared.
    if (!c.host) {
      EXPECT_FALSE(url);
      continue;
    }
    ASSERT_TRUE(url) << url.error().message();
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->path, c.path);
  }
  EXPECT_EQ(ParseHttpUrl("http://[fe80::1]:80/x")->String(), "http://[fe80::1]:80/x");
}

TEST(ResolveUrl, AgainstABase) {
  const HttpUrl base = *ParseHttpUrl("http://192.168.1.1:5000/dev/rootDesc.xml?v=1");
  struct Case {
    const char* ref;
    const char* out;  // nullptr: rejected
  };
  const Case cases[] = {
      {"/ctl/IPConn", "http://192.168.1.1:5000/ctl/IPConn"},
      {"ctl/IPConn", "http://192.168.1.1:5000/dev/ctl/IPConn"},
      {"http://192.168.1.1:6000/c", "http://192.168.1.1:6000/c"},
      {"//10.0.0.9/c", "http://10.0.0.9:80/c"},
      {"", "http://192.168.1.1:5000/dev/rootDesc.xml?v=1"},
      {"https://192.168.1.1/c", nullptr},
      {"/a b", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    const auto url = ResolveUrl(base, c.ref);
    if (!c.out) {
      EXPECT_FALSE(url);
      continue;
    }
    ASSERT_TRUE(url) << url.error().message();
    EXPECT_EQ(url->String(), c.out);
  }
}

}  // namespace
}  // namespace ostrim::p2p::nat
