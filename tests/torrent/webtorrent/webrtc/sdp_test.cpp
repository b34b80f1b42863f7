/*
 * Checks the SDP reader and writer and the data channel open message by feeding them text or bytes
 * and comparing fields or error messages. One legacy offer serves as the base: it is parsed as it
 * stands, broken in one place per case, and padded with extra candidates. A description built by
 * hand goes through Write and back through Parse in both SCTP notations. The open message gets the
 * same round trip, then is cut short and lengthened to show that its lengths must match exactly.
 */
#include "torrent/webtorrent/webrtc/sdp.h"

#include <gtest/gtest.h>

#include "torrent/webtorrent/webrtc/dcep.h"

namespace torrent::webtorrent {
namespace {

// The older form as python3-aiortc writes it.
constexpr const char* LegacyOffer =
    "v=0\r\n"
    "o=- 4006573739 4006573739 IN IP4 0.0.0.0\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0\r\n"
    "m=application 39793 DTLS/SCTP 5000\r\n"
    "c=IN IP4 192.0.2.2\r\n"
    "a=mid:0\r\n"
    "a=sctpmap:5000 webrtc-datachannel 65535\r\n"
    "a=max-message-size:65536\r\n"
    "a=candidate:f957a2332b1715da3b0ef8ba684454eb 1 udp 2130706431 192.0.2.2 39793 typ host\r\n"
    "a=candidate:d0bcf3d9c29a2bc887618212a1623bfa 1 udp 2130706431 fd00::2 50125 typ host\r\n"
    "a=candidate:1 1 tcp 2130706431 192.0.2.2 9 typ host tcptype active\r\n"
    "a=candidate:2 1 udp 2130706431 3f1a0c2e-8e0b-4b3c.local 50125 typ host\r\n"
    "a=end-of-candidates\r\n"
    "a=ice-ufrag:YjK6\r\n"
    "a=ice-pwd:mPubxUHVfvIBSvzoQz8J1U\r\n"
    "a=fingerprint:sha-256 EB:96:CE:F8:FE:84:D7:B7:25:92:20:79:B7:0D:6A:28:04:5D:DD:75:62:DD:32:58:48:04:29:B9:38:BB:63:1F\r\n"
    "a=setup:actpass\r\n";

TEST(Sdp, ReadsTheOlderForm) {
  auto d = sdp::Parse(LegacyOffer);
  ASSERT_TRUE(d) << d.error().message();
  // Set by the a=sctpmap line and the port in the m= line; this offer has no a=sctp-port, so 5000
  // can only come from the older notation.
  EXPECT_TRUE(d->legacySctpMap);
  EXPECT_EQ(d->sctpPort, 5000);
  EXPECT_EQ(d->maxMessageSize, 65536u);
  EXPECT_EQ(d->iceUfrag, "YjK6");
  EXPECT_EQ(d->setup, sdp::Setup::ActPass);
  // The first and last of the 32 digest bytes, which shows that the whole colon-separated list was
  // read in order.
  EXPECT_EQ(d->fingerprint[0], 0xEB);
  EXPECT_EQ(d->fingerprint[31], 0x1F);
  // The TCP and the mDNS candidate are left out; the others are kept in order.
  ASSERT_EQ(d->candidates.size(), 2u);
  // Index 1 is the second line of the offer. The TCP and .local candidates come after it, so
  // leaving them out shifts nothing here.
  EXPECT_EQ(d->candidates[1].address, "fd00::2");
  EXPECT_EQ(d->candidates[1].port, 50125);
  EXPECT_EQ(d->candidates[0].priority, 2130706431u);
}

TEST(Sdp, WriteThenParseKeepsEverything) {
  sdp::Description d;
  d.iceUfrag = "uf";
  d.icePwd = "passwordpasswordpassword";
  // Gives each byte its own value, so a swapped or dropped byte shows. The cast wraps: byte 28 is
  // 252, byte 29 is 261 - 256 = 5.
  for (std::size_t i = 0; i < d.fingerprint.size(); ++i) d.fingerprint[i] = static_cast<std::uint8_t>(i * 9);
  d.setup = sdp::Setup::Passive;
  d.sctpPort = 5001;
  d.maxMessageSize = 262144;
  // One IPv4 and one IPv6 address, and two different types, so that neither the colons in an
  // address nor the type is lost on the way.
  d.candidates = {{"1", 1, 100, "127.0.0.1", 4000, "host"}, {"2", 1, 50, "::1", 4001, "srflx"}};
  // The same description is written in both notations, and the parser has to recognise which one
  // it was given.
  for (const bool legacy : {false, true}) {
    d.legacySctpMap = legacy;
    auto back = sdp::Parse(sdp::Write(d));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->iceUfrag, d.iceUfrag);
    EXPECT_EQ(back->icePwd, d.icePwd);
    EXPECT_EQ(back->fingerprint, d.fingerprint);
    EXPECT_EQ(back->setup, d.setup);
    EXPECT_EQ(back->sctpPort, d.sctpPort);
    EXPECT_EQ(back->maxMessageSize, d.maxMessageSize);
    EXPECT_EQ(back->legacySctpMap, legacy);
    ASSERT_EQ(back->candidates.size(), 2u);
    EXPECT_EQ(back->candidates[1].address, "::1");
    EXPECT_EQ(back->candidates[1].type, "srflx");
  }
}

TEST(Sdp, RefusesWhatItCannotUse) {
  const std::string good = LegacyOffer;
  // Changes the first occurrence in a fresh copy of the offer, so each case differs from a working
  // description in one place. The text to replace must occur in the offer: otherwise find returns
  // npos and std::string::replace throws.
  const auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // The three candidate cases alter the TCP line, the only one with port 9 and a tcptype. A
  // well-formed TCP candidate is merely left out, so these show that a line is checked even when
  // it would not be kept. A sha-1 fingerprint is not malformed but passed over, hence the
  // "missing" error.
  const struct {
    std::string name, text, error;
  } cases[] = {
      {"empty", "", "sdp: no data channel section"},
      {"not v=0", replace("v=0", "v=1"), "sdp: description must start with v=0"},
      {"no media", "v=0\r\na=ice-ufrag:x\r\n", "sdp: no data channel section"},
      {"audio first", replace("m=application 39793 DTLS/SCTP 5000", "m=audio 9 UDP/TLS/RTP/SAVPF 111"),
       "sdp: first media section is not a data channel section: \"audio 9 UDP/TLS/RTP/SAVPF 111\""},
      {"other protocol", replace("DTLS/SCTP 5000", "RTP/AVP 0"), "sdp: unsupported media protocol \"RTP/AVP\""},
      {"no fingerprint", replace("a=fingerprint:sha-256", "a=fingerprint:sha-1"), "sdp: missing sha-256 fingerprint"},
      {"short fingerprint", replace("BB:63:1F", "BB:63"), "sdp: malformed fingerprint"},
      {"bad fingerprint digit", replace("EB:96", "EB:9G"), "sdp: malformed fingerprint"},
      {"no ufrag", replace("a=ice-ufrag:YjK6", "a=x:y"), "sdp: missing ice credentials"},
      {"bad setup", replace("a=setup:actpass", "a=setup:holdconn"), "sdp: unsupported setup \"holdconn\""},
      {"bad port", replace("a=max-message-size:65536", "a=sctp-port:99999"), "sdp: malformed sctp-port \"99999\""},
      {"bad size", replace("a=max-message-size:65536", "a=max-message-size:-1"), "sdp: malformed max-message-size \"-1\""},
      {"short candidate", replace("typ host tcptype active", "typ"), "sdp: malformed candidate"},
      {"candidate type", replace("typ host tcptype active", "typ hostile"), "sdp: unknown candidate type \"hostile\""},
      {"candidate port", replace("192.0.2.2 9 typ", "192.0.2.2 70000 typ"), "sdp: malformed candidate"},
      {"line without =", replace("s=-", "garbage"), "sdp: malformed line \"garbage\""},
      {"too long", good + std::string(sdp::MaxDescriptionLen, 'x'), "sdp: description of"},
  };
  for (const auto& c : cases) {
    auto d = sdp::Parse(c.text);
    ASSERT_FALSE(d) << c.name;
    // Compared as a prefix because the "too long" message goes on after the text given here; the
    // other cases give their text up to its end.
    EXPECT_TRUE(d.error().message().starts_with(c.error)) << c.name << ": " << d.error().message();
  }
}

TEST(Sdp, KeepsABoundedNumberOfCandidates) {
  std::string s = LegacyOffer;
  std::string many;
  for (int i = 0; i < 1000; ++i) {
    many += "a=candidate:" + std::to_string(i) + " 1 udp 1 10.0.0.1 " + std::to_string(1000 + i) + " typ host\r\n";
  }
  // The extra lines go after the offer's own candidates. With its two usable ones that makes 1002;
  // the surplus is dropped and the description still parses.
  s.insert(s.find("a=end-of-candidates"), many);
  auto d = sdp::Parse(s);
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(d->candidates.size(), sdp::MaxCandidates);
}

TEST(Dcep, OpenRoundTripsAndChecksItsLengths) {
  // The priority takes two bytes on the wire: 256 is 0x0100 and would come back as 1 if they were
  // swapped.
  const dcep::Open o{.channelType = dcep::ChannelReliable, .priority = 256, .reliability = 7,
                     .label = "webrtc-datachannel", .protocol = "p"};
  const auto b = dcep::EncodeOpen(o);
  // 12 fixed bytes, 18 for the label and 1 for the protocol, 31 in total.
  ASSERT_EQ(b.size(), 12u + 18 + 1);
  auto back = dcep::DecodeOpen(b);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->label, o.label);
  EXPECT_EQ(back->protocol, o.protocol);
  EXPECT_EQ(back->priority, 256);
  EXPECT_EQ(back->reliability, 7u);
  // Nothing at all, one byte short of the fixed part, and one byte short of the protocol: 0, 11
  // and 30 of the 31 bytes.
  for (const std::size_t cut : {std::size_t(0), std::size_t(11), b.size() - 1}) {
    EXPECT_FALSE(dcep::DecodeOpen(std::span(b).first(cut))) << cut;
  }
  auto longer = b;
  // A trailing byte is refused as well, so the two stored lengths must account for the whole
  // message.
  longer.push_back(0);
  EXPECT_FALSE(dcep::DecodeOpen(longer));
  EXPECT_FALSE(dcep::DecodeOpen(dcep::EncodeAck()));
}

}  // namespace
}  // namespace torrent::webtorrent
