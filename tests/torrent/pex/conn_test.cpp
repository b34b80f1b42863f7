#include <gtest/gtest.h>

#include "torrent/bencode/bencode.h"
#include "torrent/pex/conn.h"

namespace torrent::pex {
namespace {

using namespace std::chrono_literals;

pp::NodeAddr v4(std::uint32_t n, std::uint16_t port = 6881) {
  return {{10, static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)},
          port};
}

// A connection's peer exchange over a feed, recording what it sends, offers and asks of the writer.
struct rig {
  feed torrentFeed;
  connState c;
  std::vector<candidate> offered;
  std::vector<pp::Message> sent;
  std::vector<Clock::time_point> wakes;
  vars::Map counters;
  Clock::time_point t0 = Clock::now();
  bool writeOk = true;

  // Over its own feed, or over another's, as a second connection of one torrent.
  explicit rig(feed* shared = nullptr, int addAccepts = -1) {
    connHooks h;
    h.torrentFeed = shared ? shared : &torrentFeed;
    h.xid = 7;
    h.addPeers = [this, addAccepts](const std::vector<candidate>& cs) {
      offered.insert(offered.end(), cs.begin(), cs.end());
      return addAccepts < 0 ? static_cast<int>(cs.size()) : addAccepts;
    };
    h.wakeWriterAt = [this](Clock::time_point t) { wakes.push_back(t); };
    h.counters = &counters;
    c.Init(std::move(h), t0);
  }
  bool share(Clock::duration at) {
    return c.Share(
        [this](const pp::Message& m) {
          sent.push_back(m);
          return writeOk;
        },
        t0 + at);
  }
  pp::PexMsg lastSent() {
    pp::PexMsg m;
    EXPECT_FALSE(bencode::Unmarshal(sent.back().ExtendedPayload, &m));
    return m;
  }
  Error recv(const pp::PexMsg& m, Clock::duration at) { return c.Recv(bencode::MustMarshal(m), t0 + at); }
};

TEST(PexConn, SendsAtOnceThenOncePerMinuteAndLooksAgainWhenIdle) {
  rig r;
  r.torrentFeed.Add(v4(1), 0);
  EXPECT_TRUE(r.share(0s));
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.sent[0].Type, pp::MessageType::Extended);
  EXPECT_EQ(r.sent[0].ExtendedID, 7);
  EXPECT_EQ(r.lastSent().Added, pp::CompactIPv4NodeAddrs{v4(1)});
  EXPECT_EQ(r.wakes.back(), r.t0 + sendInterval);
  r.torrentFeed.Add(v4(2), 0);
  // Not yet due: the writer is asked to come back when it is.
  EXPECT_TRUE(r.share(59s));
  EXPECT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.wakes.back(), r.t0 + sendInterval);
  EXPECT_TRUE(r.share(60s));
  ASSERT_EQ(r.sent.size(), 2u);
  EXPECT_EQ(r.lastSent().Added, pp::CompactIPv4NodeAddrs{v4(2)});
  // Nothing new: no message, and another look 10 s later.
  EXPECT_TRUE(r.share(120s));
  EXPECT_EQ(r.sent.size(), 2u);
  EXPECT_EQ(r.wakes.back(), r.t0 + 120s + idleInterval);
  // A full send buffer is passed on to the writer.
  r.torrentFeed.Add(v4(3), 0);
  r.writeOk = false;
  EXPECT_FALSE(r.share(130s));
}

TEST(PexConn, ReceivedPeersBecomeCandidatesWithTheirFlags) {
  rig r;
  pp::PexMsg m;
  m.Added = {v4(1), v4(2)};
  m.AddedFlags = {pp::PexPrefersEncryption, pp::PexOutgoingConn};
  m.Added6 = {{std::vector<std::uint8_t>(16, 0x20), 9}};
  ASSERT_FALSE(r.recv(m, 0s));
  ASSERT_EQ(r.offered.size(), 3u);
  // IPv6 first, then IPv4, a missing flag byte counting as 0.
  EXPECT_EQ(r.offered[0].addr.IP.size(), 16u);
  EXPECT_EQ(r.offered[0].flags, 0);
  EXPECT_EQ(r.offered[1].addr, v4(1));
  EXPECT_EQ(r.offered[1].flags, pp::PexPrefersEncryption);
  EXPECT_EQ(r.offered[2].flags, pp::PexOutgoingConn);
  EXPECT_EQ(r.counters.Value("pex added peers received"), 2);
  EXPECT_EQ(r.counters.Value("pex added6 peers received"), 1);
  EXPECT_TRUE(r.c.remoteLiveConn(v4(1)));
  EXPECT_EQ(r.c.remoteLiveConnFlags(v4(2)), pp::PexOutgoingConn);
  EXPECT_EQ(r.c.remoteLiveConnFlags(m.Added6[0]), std::nullopt);
}

TEST(PexConn, MessagesTooCloseTogetherAreRefused) {
  rig r;
  pp::PexMsg m;
  m.Added = {v4(1)};
  ASSERT_FALSE(r.recv(m, 0s));
  const Error err = r.recv(m, 30s);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "last received only 30s ago");
  m.Added = {v4(2)};
  // The refused one did not move the clock: 50 s after the accepted one is fine.
  EXPECT_FALSE(r.recv(m, 50s));
}

TEST(PexConn, CooldownDiscardsCandidatesButKeepsTheLiveSet) {
  // Two connections of one torrent share its feed's cool-down.
  rig a;
  rig b(&a.torrentFeed);
  pp::PexMsg m;
  m.Added = {v4(1)};
  ASSERT_FALSE(a.recv(m, 0s));
  EXPECT_EQ(a.torrentFeed.rest(), a.t0 + restInterval);
  pp::PexMsg m2;
  m2.Added = {v4(2)};
  ASSERT_FALSE(b.c.Recv(bencode::MustMarshal(m2), a.t0 + 10s));
  EXPECT_TRUE(b.offered.empty());
  EXPECT_TRUE(b.c.remoteLiveConn(v4(2)));
}

TEST(PexConn, DropsApplyBeforeAdds) {
  rig r;
  pp::PexMsg m;
  m.Added = {v4(1)};
  m.Dropped = {v4(1)};
  ASSERT_FALSE(r.recv(m, 0s));
  EXPECT_TRUE(r.c.remoteLiveConn(v4(1)));
  pp::PexMsg drop;
  drop.Dropped = {v4(1)};
  ASSERT_FALSE(r.recv(drop, 50s));
  EXPECT_FALSE(r.c.remoteLiveConn(v4(1)));
}

// A remote may list any number of peers, with any number of flag bytes: one message yields a
// bounded number of candidates, flags never read past their list, and the live-set record stays
// bounded however many messages come.
TEST(PexConn, OversizedMessagesAreCapped) {
  const struct {
    std::size_t added, flags;
  } cases[] = {{1000, 0}, {1000, 3}, {3, 1000}, {maxCandidatesPerMsg + 1, maxCandidatesPerMsg + 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.added << " added, " << c.flags << " flags");
    rig r;
    pp::PexMsg m;
    for (std::size_t i = 0; i < c.added; ++i) m.Added.push_back(v4(static_cast<std::uint32_t>(i)));
    m.AddedFlags.assign(c.flags, pp::PexOutgoingConn);
    ASSERT_FALSE(r.recv(m, 0s));
    EXPECT_EQ(r.offered.size(), std::min(c.added, maxCandidatesPerMsg));
    for (std::size_t i = 0; i < r.offered.size(); ++i) {
      EXPECT_EQ(r.offered[i].flags, i < c.flags ? pp::PexOutgoingConn : 0);
    }
    EXPECT_EQ(r.c.numRemoteLiveConns(), std::min(c.added, maxRemoteLiveConns));
  }
  rig r;
  for (std::uint32_t round = 0; round < 5; ++round) {
    pp::PexMsg m;
    for (std::uint32_t i = 0; i < 400; ++i) m.Added.push_back(v4(round * 1000 + i));
    ASSERT_FALSE(r.recv(m, std::chrono::minutes(round)));
  }
  EXPECT_EQ(r.c.numRemoteLiveConns(), maxRemoteLiveConns);
}

TEST(PexConn, MalformedPayloadIsAnError) {
  rig r;
  const std::string raw = "d5:added5:abcdee";
  const Error err = r.c.Recv(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()), r.t0);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("unmarshalling pex message: ", 0), 0u) << err.message();
  EXPECT_TRUE(r.offered.empty());
}

}  // namespace
}  // namespace torrent::pex
