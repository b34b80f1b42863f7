/*
 * Checks which server StunServerOf picks from a URL list: TURN and malformed entries are passed
 * over, a missing port becomes 3478, IPv6 brackets are dropped, and a list with no usable STUN
 * entry gives nothing.
 */
#include "torrent/webtorrent/webrtc/ice.h"

#include <gtest/gtest.h>

namespace torrent::webtorrent::webrtc {
namespace {

TEST(IceServers, TheFirstStunUrlIsUsed) {
  const struct {
    std::vector<std::string> urls;
    std::optional<std::string> ip;
    std::uint16_t port;
  } cases[] = {
      {{}, std::nullopt, 0},
      {{"turn:127.0.0.1:3478", "turns:127.0.0.1"}, std::nullopt, 0},
      {{"stun:127.0.0.1:19302"}, "127.0.0.1", 19302},
      {{"stun:127.0.0.1"}, "127.0.0.1", 3478},
      {{"stun:[::1]:5349"}, "::1", 5349},
      {{"stun:127.0.0.2?transport=udp"}, "127.0.0.2", 3478},
      {{"turn:10.0.0.1", "stun:", "stun:[::1", "stun:127.0.0.3:1"}, "127.0.0.3", 1},
  };
  for (const auto& c : cases) {
    const auto s = StunServerOf(c.urls);
    ASSERT_EQ(s.has_value(), c.ip.has_value()) << (c.urls.empty() ? "" : c.urls.back());
    // The assertion above makes c.ip set whenever s is, so both can be dereferenced below.
    if (!s) continue;
    EXPECT_EQ(s->ip, *c.ip);
    EXPECT_EQ(s->port, c.port);
  }
}

}  // namespace
}  // namespace torrent::webtorrent::webrtc
