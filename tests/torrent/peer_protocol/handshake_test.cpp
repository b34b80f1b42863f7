/*
 * Runs Handshake over connected socket pairs and pins the bytes, results and error texts it
 * produces. An initiator passes the infohash it wants, while a receiver passes nullopt and learns
 * it from the peer. The far end is either a second Handshake or a raw socket that the test drives
 * by hand; where the two must take turns, one runs in std::async. The first tests cover the text
 * and numbering of the extension bits that the handshake carries.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fd_stream.h"
#include "test_bytes.h"
#include "torrent/peer_protocol/handshake.h"

namespace torrent::peer_protocol {
namespace {

using testing::FromHex;
using testing::SocketPair;

// The copy has no bound check, so the text must not yield more bytes than the array holds; sixteen
// digits fill its eight bytes exactly.
PeerExtensionBits bits(const char* hex) {
  PeerExtensionBits b;
  const auto v = FromHex(hex);
  std::copy(v.begin(), v.end(), b.begin());
  return b;
}

types::PeerID peerID(char fill) {
  types::PeerID id;
  id.fill(static_cast<std::uint8_t>(fill));
  return id;
}

infohash::T hashOf(std::uint8_t fill) {
  infohash::T h;
  h.fill(fill);
  return h;
}

// Builds the expected wire form: 20 bytes of protocol string, 8 of extension bits, 20 of infohash
// and 20 of peer ID, 68 in all.
std::vector<std::uint8_t> handshakeBytes(const PeerExtensionBits& ext, const infohash::T& ih,
                                         const types::PeerID& id) {
  std::vector<std::uint8_t> b(Protocol.begin(), Protocol.end());
  b.insert(b.end(), ext.begin(), ext.end());
  b.insert(b.end(), ih.begin(), ih.end());
  b.insert(b.end(), id.begin(), id.end());
  return b;
}

TEST(PeerExtensionBits, Text) {
  // Named bits are listed from the highest down, and set bits without a name are only counted. In
  // ...100102 the 0x100 and 0x02 bits have no name, giving "2 unknown"; with all 64 bits set, the
  // eight names leave 56.
  const struct {
    const char* hex;
    const char* want;
  } cases[] = {
      {"0000000000000000", "0000000000000000 ()"},
      {"0000000000100005", "0000000000100005 (ltep, fast, dht)"},
      {"8000000000000000", "8000000000000000 (amp)"},
      {"0000080000030080", "0000080000030080 (loc, azen2, azen1, v2)"},
      {"0100000000000002", "0100000000000002 (2 unknown)"},
      {"0000000000100102", "0000000000100102 (ltep, 2 unknown)"},
      {"ffffffffffffffff",
       "ffffffffffffffff (amp, loc, ltep, azen2, azen1, v2, fast, dht, 56 unknown)"},
  };
  for (const auto& c : cases) EXPECT_EQ(bits(c.hex).String(), c.want);
}

TEST(PeerExtensionBits, SetAndGet) {
  PeerExtensionBits b = bits("0000000000000001");
  b.SetBit(ExtensionBitLtep, true);
  // Bits are numbered from the low end of the last byte, so byte 5 holds bits 16 to 23 and 0x10
  // there is bit 20.
  EXPECT_EQ(b[5], 0x10);
  EXPECT_TRUE(b.SupportsExtended());
  EXPECT_TRUE(b.SupportsDHT());
  EXPECT_FALSE(b.SupportsFast());
  b.SetBit(ExtensionBitLtep, false);
  // Clearing one bit must leave its neighbours alone, here the DHT bit set at the start.
  EXPECT_EQ(b, bits("0000000000000001"));
  b.SetBit(ExtensionBitFast, true);
  // 0x05 is the fast bit 0x04 beside the DHT bit 0x01.
  EXPECT_EQ(b[7], 0x05);
  b.SetBit(ExtensionBitAzureusMessagingProtocol, true);
  EXPECT_EQ(b[0], 0x80);
  // Bit 63 is the top bit of byte 0, the one just set.
  EXPECT_TRUE(b.GetBit(63));
  EXPECT_FALSE(b.GetBit(62));
}

TEST(Handshake, InitiatorAndReceiverLearnEachOther) {
  auto [a, b] = SocketPair();
  const infohash::T ih = hashOf(0x11);
  const PeerExtensionBits aBits = bits("0000000000100005");
  const PeerExtensionBits bBits = bits("0000000000100004");
  // The two sides need each other's bytes to finish, so they must run at the same time. The init
  // capture gives the lambda a plain reference, since some compilers refuse to capture a
  // structured binding directly.
  auto received = std::async(std::launch::async, [&, &b = b] {
    return Handshake(*b, std::nullopt, peerID('B'), bBits);
  });
  auto initiated = Handshake(*a, ih, peerID('A'), aBits);
  auto receivedRes = received.get();
  ASSERT_TRUE(initiated) << initiated.error().message();
  ASSERT_TRUE(receivedRes) << receivedRes.error().message();
  EXPECT_EQ(initiated->PeerID, peerID('B'));
  EXPECT_EQ(initiated->Hash, ih);
  EXPECT_EQ(initiated->PeerExtensionBits, bBits);
  EXPECT_FALSE(initiated->PeerExtensionBits.SupportsDHT());
  EXPECT_EQ(receivedRes->PeerID, peerID('A'));
  EXPECT_EQ(receivedRes->Hash, ih);
  EXPECT_TRUE(receivedRes->PeerExtensionBits.SupportsDHT());
}

TEST(Handshake, InitiatorSendsEverythingBeforeReading) {
  auto [a, raw] = SocketPair();
  auto initiated = std::async(std::launch::async, [&, &a = a] {
    return Handshake(*a, hashOf(1), peerID('A'), {});
  });
  // The raw peer answers only once it holds all 68 bytes.
  std::vector<std::uint8_t> got(68);
  // Blocks until all 68 bytes are in; an initiator that waited for an answer before sending its
  // hash and ID would stall here.
  ASSERT_FALSE(io::ReadFull(*raw, got).err);
  EXPECT_EQ(got, handshakeBytes({}, hashOf(1), peerID('A')));
  const auto reply = handshakeBytes(bits("0000000000000004"), hashOf(9), peerID('R'));
  ASSERT_FALSE(raw->Write(reply).err);
  auto res = initiated.get();
  ASSERT_TRUE(res);
  // What the peer names is reported, not judged.
  EXPECT_EQ(res->Hash, hashOf(9));
  EXPECT_TRUE(res->PeerExtensionBits.SupportsFast());
}

TEST(Handshake, ReceiverAnswersForWhateverTorrentWasAsked) {
  auto [b, raw] = SocketPair();
  auto received = std::async(std::launch::async, [&, &b = b] {
    return Handshake(*b, std::nullopt, peerID('B'), bits("0000000000100000"));
  });
  // Before the peer says anything, the receiver has only its first 28 bytes to send.
  std::vector<std::uint8_t> first(28);
  ASSERT_FALSE(io::ReadFull(*raw, first).err);
  const auto mine = handshakeBytes(bits("0000000000100000"), hashOf(0x77), peerID('B'));
  // The 28 bytes are the protocol string and the extension bits; the infohash cannot follow until
  // the peer has named one.
  EXPECT_EQ(first, std::vector<std::uint8_t>(mine.begin(), mine.begin() + 28));
  ASSERT_FALSE(raw->Write(handshakeBytes({}, hashOf(0x77), peerID('I'))).err);
  std::vector<std::uint8_t> rest(40);
  ASSERT_FALSE(io::ReadFull(*raw, rest).err);
  // The last 40 bytes are the infohash the peer asked for, echoed back, and the receiver's own ID.
  EXPECT_EQ(rest, std::vector<std::uint8_t>(mine.begin() + 28, mine.end()));
  auto res = received.get();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->Hash, hashOf(0x77));
  EXPECT_EQ(res->PeerID, peerID('I'));
}

TEST(Handshake, Failures) {
  std::vector<std::uint8_t> wrongLetter = handshakeBytes({}, hashOf(1), peerID('X'));
  // Index 19 is the last byte of the 20-byte protocol string, so only a comparison of the whole
  // string notices the change.
  wrongLetter[19] = 'm';
  // The cut falls before the altered letter, so this case fails for its length and not for its
  // content.
  const std::vector<std::uint8_t> tenBytes(wrongLetter.begin(), wrongLetter.begin() + 10);
  const struct {
    const char* name;
    std::vector<std::uint8_t> peerSends;
    const char* want;
  } cases[] = {
      {"protocol string differs in its last letter", wrongLetter, "unexpected protocol string"},
      {"peer closes after 10 bytes", tenBytes, "while reading: unexpected EOF"},
      {"peer closes at once", {}, "while reading: EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool initiator : {true, false}) {
      auto [a, raw] = SocketPair();
      // The peer's bytes wait in the socket buffer before Handshake starts, so no second thread is
      // needed. CloseWrite then ends only the peer's sending side, and reads see the end of the
      // stream after those bytes.
      ASSERT_FALSE(raw->Write(c.peerSends).err);
      raw->CloseWrite();
      std::optional<infohash::T> ih;
      if (initiator) ih = hashOf(1);
      auto res = Handshake(*a, ih, peerID('A'), {});
      ASSERT_FALSE(res);
      EXPECT_EQ(res.error().message(), c.want);
    }
  }
}

TEST(Handshake, SilentPeerEndsAtTheStreamDeadline) {
  auto [a, raw] = SocketPair();
  // No time limit is passed to Handshake; the deadline set on the stream is what ends the wait for
  // the silent peer.
  a->SetDeadline(testing::Clock::now() + std::chrono::milliseconds(200));
  auto res = Handshake(*a, hashOf(1), peerID('A'), {});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "while reading: i/o timeout");
}

TEST(Handshake, WriteFailureIsReported) {
  // A peer that sends its whole handshake and goes away before reading ours.
  auto [a, raw] = SocketPair();
  ASSERT_FALSE(raw->Write(handshakeBytes({}, hashOf(1), peerID('R'))).err);
  raw->Close();
  auto res = Handshake(*a, std::nullopt, peerID('A'), {});
  ASSERT_FALSE(res);
  // Only the prefix is compared, because the rest is the error of the failed write; rfind with
  // position 0 matches at the start alone.
  EXPECT_EQ(res.error().message().rfind("error writing: ", 0), 0u) << res.error().message();
}

// A stream whose reads end at once and whose writes wait until released.
class StuckWriteStream final : public io::ReadWriter {
 public:
  // Fulfilled when the last owner lets go, which shows the test when the stream is really
  // destroyed.
  ~StuckWriteStream() override { gone->set_value(); }
  io::IoResult Read(std::span<std::uint8_t>) override { return {0, io::ErrEOF()}; }
  io::IoResult Write(std::span<const std::uint8_t> b) override {
    std::unique_lock lock(mu_);
    // The predicate covers both spurious wakeups and a release that came before the wait began.
    cv_.wait(lock, [&] { return released_; });
    return {b.size(), {}};
  }
  void release() {
    std::lock_guard lock(mu_);
    // Set under the lock so that a writer between its check and its sleep cannot miss the wakeup.
    released_ = true;
    cv_.notify_all();
  }
  std::shared_ptr<std::promise<void>> gone = std::make_shared<std::promise<void>>();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

TEST(Handshake, FailedReadReturnsWithoutWaitingForTheWriter) {
  auto stream = std::make_shared<StuckWriteStream>();
  auto gone = stream->gone->get_future();
  // The last argument shares ownership of the stream, since Handshake may return while its writer
  // is still blocked inside Write.
  auto done = std::async(std::launch::async, [&rw = *stream, keep = std::shared_ptr<void>(stream)] {
    return Handshake(rw, hashOf(1), peerID('A'), {}, keep);
  });
  // Measured before the release, so true means that Handshake came back with the write still
  // stuck.
  const bool returned = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Released before any check, so that a Handshake which did wait for its writer can end and
  // done.get() cannot hang.
  stream->release();
  EXPECT_TRUE(returned);
  const auto res = done.get();
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "while reading: EOF");
  // The writer finishes its posts and lets the stream go.
  stream.reset();
  // The test has dropped its own pointer, so this becomes ready only once the writer's share is
  // gone too.
  EXPECT_EQ(gone.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace torrent::peer_protocol
