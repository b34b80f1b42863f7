#include <gtest/gtest.h>

#include "torrent/tracker/tracker.h"

namespace torrent::tracker {
namespace {

TEST(AnnounceEvent, TextsBothWays) {
  struct Case {
    std::int32_t v;
    std::string text;
  };
  for (const Case& c : {Case{0, ""}, Case{1, "completed"}, Case{2, "started"}, Case{3, "stopped"}, Case{4, ""},
                        Case{-1, ""}}) {
    EXPECT_EQ(AnnounceEvent{c.v}.String(), c.text) << c.v;
  }
  AnnounceEvent e{3};
  EXPECT_FALSE(e.UnmarshalText(""));
  EXPECT_EQ(e.v, 0);
  EXPECT_FALSE(e.UnmarshalText("stopped"));
  EXPECT_EQ(e.v, 3);
  const Error err = e.UnmarshalText("Started");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "unknown event");
}

TEST(Peer, Text) {
  Peer v4{net::ParseIP("10.0.0.1"), 6881, {}};
  EXPECT_EQ(v4.String(), "10.0.0.1:6881");
  Peer v6{net::ParseIP("2001:db8::1"), 6881, {}};
  EXPECT_EQ(v6.String(), "[2001:db8::1]:6881");
  Peer withId{net::ParseIP("10.0.0.1"), 6881, std::string("\xab\xcd")};
  EXPECT_EQ(withId.String(), "abcd at 10.0.0.1:6881");
  Peer big{net::ParseIP("10.0.0.1"), 65536 + 80, {}};
  EXPECT_EQ(big.ToNetipAddrPort()->second, 80);
  EXPECT_FALSE(Peer{}.ToNetipAddrPort());
}

TEST(NewClient, ChoosesByScheme) {
  for (const char* u : {"wss://t.example/announce", "ftp://t.example/announce"}) {
    auto c = NewClient(u, {});
    ASSERT_FALSE(c) << u;
    EXPECT_TRUE(ostrim::Is(c.error(), ErrUnknownScheme())) << u;
  }
  for (const char* u : {"http://127.0.0.1:1/announce", "udp://127.0.0.1:1", "udp4://127.0.0.1:1/a?b=c"}) {
    auto c = NewClient(u, {});
    ASSERT_TRUE(c) << u << ": " << c.error().message();
    EXPECT_FALSE((*c)->Close());
  }
}

TEST(RedactUrl, HidesCredentialsAndPasskeys) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : {
           Case{"http://tracker.example:6969/announce", "http://tracker.example:6969/announce"},
           Case{"udp://tracker.example:1337", "udp://tracker.example:1337"},
           Case{"http://user:hunter2@t.example/announce", "http://user:REDACTED@t.example/announce"},
           Case{"http://token@t.example/announce", "http://REDACTED@t.example/announce"},
           Case{"https://t.example/announce?passkey=0123456789abcdef&x=1",
                "https://t.example/announce?passkey=REDACTED&x=1"},
           Case{"https://t.example/a/0123456789abcdef0123456789abcdef/announce",
                "https://t.example/a/REDACTED/announce"},
           Case{"https://t.example/0123456789abcdef0123456789abcdef/announce?uid=7&authkey=zz#f",
                "https://t.example/REDACTED/announce?uid=7&authkey=REDACTED#f"},
       }) {
    EXPECT_EQ(RedactUrl(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace torrent::tracker
