/*
 * Runs the encrypted handshake over connected local sockets and checks the chosen method, the
 * exact error texts and the bytes that the resulting streams carry. The first tests let our
 * initiator and our receiver talk to each other, with one side on a second thread because each
 * waits for the other's bytes. The later ones put one side against bytes prepared in advance,
 * which works because a public key of 1 makes the shared secret known beforehand. Those bytes fit
 * in the socket's buffer, so they are written before the handshake starts and no second thread is
 * needed.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fd_stream.h"
#include "test_bytes.h"
#include "torrent/mse/mse.h"
#include "torrent/vars/vars.h"
#include "torrent/mse/rc4.h"
#include "torrent/types/infohash/infohash.h"

namespace torrent::mse {
namespace {

using testing::Bytes;
using testing::Clock;
using testing::FdStream;
using testing::SocketPair;
using Buf = std::vector<std::uint8_t>;

// Both keys are 20 bytes long, the size of an info-hash.
const Buf kSkey = Bytes("01234567890123456789");
const Buf kOtherSkey = Bytes("abcdefghijabcdefghij");

// A receiver that knows two torrents and picks RC4 whenever it is offered.
CryptoSelector preferRc4() {
  // The offer is a set of bits, so RC4 is tested with a mask and is found in an offer of both
  // methods too.
  return [](CryptoMethod provided) {
    return (provided & CryptoMethodRC4) ? CryptoMethodRC4 : CryptoMethodPlaintext;
  };
}

// Ignores what was offered, so a test can also make the receiver choose something the initiator
// never proposed.
CryptoSelector always(CryptoMethod m) {
  return [m](CryptoMethod) { return m; };
}

struct Pair {
  Result<Handshaken> initiated;
  Result<Handshaken> received;
};

// Runs the receiver on its own thread and the initiator on this one. The receiver is given the
// other key first, so success shows that it went past a candidate that does not match. The lambda
// refers to the arguments, which is sound because get() waits for it before they go away. Neither
// result is checked here; that is left to the caller.
Pair handshakePair(FdStream& a, FdStream& b, CryptoMethod provides, const CryptoSelector& select,
                   const Buf& ia = {}, const Buf& initiatorSkey = kSkey) {
  auto received = std::async(std::launch::async, [&] {
    return ReceiveHandshakeEx(b, SliceIter({kOtherSkey, kSkey}), select);
  });
  auto initiated = InitiateHandshake(a, initiatorSkey, ia, provides);
  return {std::move(initiated), received.get()};
}

// A short read is recorded but does not stop the test; the bytes that did not arrive stay zero in
// the returned buffer.
Buf readN(io::Reader& r, std::size_t n) {
  Buf b(n);
  const io::IoResult res = io::ReadFull(r, b);
  EXPECT_FALSE(res.err) << res.err.message();
  return b;
}

TEST(Mse, EveryAllowedMethodCarriesTheStreamBothWays) {
  const struct {
    CryptoMethod provides;
    CryptoMethod chosen;
  } cases[] = {
      {CryptoMethodPlaintext, CryptoMethodPlaintext},
      {CryptoMethodRC4, CryptoMethodRC4},
      {AllSupportedCrypto, CryptoMethodPlaintext},
      {AllSupportedCrypto, CryptoMethodRC4},
  };
  for (const auto& c : cases) {
    // The literal is split after \x13 because the B that follows is itself a hex digit and would
    // be taken into the escape. 0x13 is 19, the length of "BitTorrent protocol".
    for (const Buf& ia : {Buf{}, Bytes("\x13" "BitTorrent protocol initial payload")}) {
      SCOPED_TRACE(std::to_string(c.provides) + "->" + std::to_string(c.chosen) + " ia " +
                   std::to_string(ia.size()));
      auto [a, b] = SocketPair();
      auto [initiated, received] = handshakePair(*a, *b, c.provides, always(c.chosen), ia);
      ASSERT_TRUE(initiated) << initiated.error().message();
      ASSERT_TRUE(received) << received.error().message();
      EXPECT_EQ(initiated->Method, c.chosen);
      EXPECT_EQ(received->Method, c.chosen);
      EXPECT_EQ(received->SecretKey, kSkey);

      // The initial payload comes first, then what the initiator writes afterwards.
      const Buf later = Bytes("later bytes from the initiator");
      ASSERT_FALSE(initiated->Stream->Write(later).err);
      EXPECT_EQ(readN(*received->Stream, ia.size()), ia);
      // Reads from the socket beneath the received stream to see what really crossed the wire. The
      // stream's cipher does not see these 30 bytes, so with RC4 its reading side no longer lines
      // up with the initiator; the rest of the test therefore sends in the other direction only.
      const Buf raw = readN(*b, later.size());
      if (c.chosen == CryptoMethodPlaintext) {
        EXPECT_EQ(raw, later);
      } else {
        EXPECT_NE(raw, later);
      }
      // And the other way, through both streams.
      const Buf reply = Bytes("reply from the receiver");
      ASSERT_FALSE(received->Stream->Write(reply).err);
      EXPECT_EQ(readN(*initiated->Stream, reply.size()), reply);
      // The keystreams keep going across writes.
      const Buf more(5000, 0x42);
      ASSERT_FALSE(received->Stream->Write(more).err);
      EXPECT_EQ(readN(*initiated->Stream, more.size()), more);
    }
  }
}

TEST(Mse, EncryptedStreamCarriesTheRestAfterThePayload) {
  auto [a, b] = SocketPair();
  auto [initiated, received] =
      handshakePair(*a, *b, CryptoMethodRC4, preferRc4(), Bytes("hello"));
  ASSERT_TRUE(initiated && received);
  ASSERT_FALSE(initiated->Stream->Write(Bytes(" world")).err);
  // One read of 11 bytes covers the 5 of the payload and the 6 written after the handshake, so
  // both must be joined in order and decrypted with one continuous keystream.
  EXPECT_EQ(readN(*received->Stream, 11), Bytes("hello world"));
}

// RC4 against an offer of plaintext alone passes at the receiver, which knows the method, and is
// refused by the initiator. 0 and 3 name no single method, so both sides fail. The initiator's
// message quotes the number, which shows that the receiver sends its choice before it gives up.
TEST(Mse, SelectorOutsideTheOffer) {
  const struct {
    CryptoMethod provides;
    CryptoMethod chosen;
    const char* initiatorErr;  // empty: success
    const char* receiverErr;
  } cases[] = {
      {CryptoMethodPlaintext, CryptoMethodRC4, "receiver chose unsupported method: 2", ""},
      {AllSupportedCrypto, 0, "receiver chose unsupported method: 0",
       "chosen crypto method is not supported"},
      {AllSupportedCrypto, 3, "receiver chose unsupported method: 3",
       "chosen crypto method is not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    auto [a, b] = SocketPair();
    auto [initiated, received] = handshakePair(*a, *b, c.provides, always(c.chosen));
    ASSERT_FALSE(initiated);
    EXPECT_EQ(initiated.error().message(), c.initiatorErr);
    if (*c.receiverErr) {
      ASSERT_FALSE(received);
      EXPECT_EQ(received.error().message(), c.receiverErr);
    } else {
      ASSERT_TRUE(received) << received.error().message();
      EXPECT_EQ(received->Method, c.chosen);
    }
  }
}

TEST(Mse, WrongSecretKey) {
  auto [a, b] = SocketPair();
  // b names a structured binding, which some compilers do not let a default capture take, so it is
  // bound to a reference by name.
  auto received = std::async(std::launch::async, [&, &b = b] {
    auto res = ReceiveHandshakeEx(*b, SliceIter({kOtherSkey}), preferRc4());
    // Without the end of stream the initiator could wait for more bytes until its socket's
    // deadline.
    b->CloseWrite();  // what a caller does with a failed handshake, short of a reset
    return res;
  });
  auto initiated = InitiateHandshake(*a, kSkey, {}, AllSupportedCrypto);
  auto res = received.get();
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "no skey matched");
  // The receiver said nothing after its pad, so the initiator never finds its constant.
  ASSERT_FALSE(initiated);
  const std::string msg = initiated.error().message();
  EXPECT_TRUE(msg == "failed to synchronize on VC" || msg == "error reading until VC: unexpected EOF")
      << msg;
}

TEST(Mse, CountsWhatInitiatorsProvide) {
  // The counts belong to the whole process and other tests add to them, so differences are
  // compared, not totals. The keys are the offers in decimal: "3" is both methods, sent twice
  // below, and "2" is RC4 alone, sent once.
  const auto before = CryptoProvidesCounts();
  // An offer not seen yet has no entry and counts as 0.
  auto countOf = [](const std::map<std::string, std::int64_t>& m, const char* k) {
    auto it = m.find(k);
    return it == m.end() ? 0 : it->second;
  };
  for (CryptoMethod provides : {AllSupportedCrypto, CryptoMethodRC4, AllSupportedCrypto}) {
    auto [a, b] = SocketPair();
    auto [initiated, received] = handshakePair(*a, *b, provides, preferRc4());
    ASSERT_TRUE(initiated && received);
  }
  const auto after = CryptoProvidesCounts();
  EXPECT_EQ(countOf(after, "3") - countOf(before, "3"), 2);
  EXPECT_EQ(countOf(after, "2") - countOf(before, "2"), 1);
  // Published, so that a diagnostics endpoint lists it, and bounded like every map keyed by
  // what peers send.
  const auto published = std::dynamic_pointer_cast<vars::Map>(vars::Get("mseCryptoProvides"));
  ASSERT_TRUE(published);
  EXPECT_EQ(published->Value("3"), countOf(after, "3"));
}

TEST(Mse, InitialPayloadTooLarge) {
  auto [a, b] = SocketPair();
  std::thread peer([&b = b] {
    // The public key 1 as 96 big-endian bytes. The initiator needs a key to read before it can get
    // as far as its payload.
    Buf y(96, 0);
    y[95] = 1;
    (void)b->Write(y);
  });
  // One byte more than a 16-bit length can express, 65535 being the largest.
  const Buf big(65536);
  auto res = InitiateHandshake(*a, kSkey, big, AllSupportedCrypto);
  // Joined before the assertions, because an ASSERT that returns with the thread still joinable
  // would end the program.
  peer.join();
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "initial payload too large");
}

// A scripted peer whose public key is 1, which makes the shared secret 1 whatever the other
// side draws: the test can then build every later byte of the exchange itself.
class ScriptedPeer {
 public:
  // 1 raised to any exponent is 1 modulo the prime. The 768-bit secret is hashed as 96 big-endian
  // bytes, so it is 95 zeros and then a 1, the same bytes as the public key.
  ScriptedPeer() {
    s_.assign(96, 0);
    s_[95] = 1;
  }

  static Buf publicKey() {
    Buf y(96, 0);
    y[95] = 1;
    return y;
  }

  // Digest of the tag, the shared secret and whatever follows, in that order. With no third part
  // it gives the "req1" and "req3" hashes; with the torrent's key it gives the cipher keys.
  Buf hash(std::string_view tag, const Buf& more = {}) const {
    Buf in = Bytes(tag);
    in.insert(in.end(), s_.begin(), s_.end());
    in.insert(in.end(), more.begin(), more.end());
    const infohash::T h = infohash::HashBytes(in);
    return Buf(h.begin(), h.end());
  }

  // "keyA" encrypts what the initiator sends and "keyB" what the receiver sends. The protocol
  // throws away the first 1024 bytes of each keystream, so the cipher returned here stands at the
  // first byte that is used.
  Rc4 cipher(std::string_view which) const {
    const Buf key = hash(which, kSkey);
    Rc4 c(key);
    c.Discard(1024);
    return c;
  }

  // Padding bytes that cannot begin the pattern, so the search finds no false start.
  static Buf pad(std::size_t n, const Buf& pattern) {
    // Every pad byte is the inverse of the pattern's first byte: for a pattern that starts with
    // 0x3c the pad is all 0xc3. The pattern must not be empty.
    return Buf(n, static_cast<std::uint8_t>(pattern[0] ^ 0xff));
  }

 private:
  Buf s_;
};

// A braced list becomes a buffer of just those bytes, so {0, 3} is a 0 and a 3, whereas Buf(8, 0)
// is eight zeros.
Buf cat(std::initializer_list<Buf> parts) {
  Buf out;
  for (const Buf& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(Mse, InitiatorFindsTheReplyBehindTheLongestPad) {
  for (std::size_t padLen : {0, 1, 511, 512, 513, 700}) {
    SCOPED_TRACE(padLen);
    const ScriptedPeer peer;
    Rc4 b = peer.cipher("keyB");
    // Eight zero bytes as the verification constant, the chosen method 2 (RC4), a pad length of 3
    // and the three pad bytes. It is encrypted before the leading pad is built, because that pad
    // has to avoid the encrypted first byte.
    Buf reply = cat({Buf(8, 0), {0, 0, 0, 2}, {0, 3}, {0, 0, 0}});
    b.XorInPlace(reply);
    auto [a, raw] = SocketPair();
    ASSERT_FALSE(raw->Write(cat({ScriptedPeer::publicKey(), ScriptedPeer::pad(padLen, reply), reply})).err);
    raw->CloseWrite();
    auto res = InitiateHandshake(*a, kSkey, {}, AllSupportedCrypto);
    // 512 is the longest pad the protocol allows, so 513 is the first length at which the search
    // must fail.
    if (padLen <= 512) {
      ASSERT_TRUE(res) << res.error().message();
      EXPECT_EQ(res->Method, CryptoMethodRC4);
    } else {
      ASSERT_FALSE(res);
      EXPECT_EQ(res.error().message(), "failed to synchronize on VC");
    }
  }
}

TEST(Mse, InitiatorWithoutVerificationConstant) {
  // This end stays open, so the failure has to come from the search limit and not from the end of
  // the stream.
  auto [a, raw] = SocketPair();
  // Plenty of bytes, none of them the constant; the search gives up after the longest pad.
  ASSERT_FALSE(raw->Write(cat({ScriptedPeer::publicKey(), Buf(4096, 0x00)})).err);
  const ScriptedPeer peer;
  Rc4 b = peer.cipher("keyB");
  // Encrypting zeros gives the bare keystream, which is the pattern being searched for. If it does
  // not begin with 0, no position in the zero filler can match.
  Buf vc(8);
  b.XorInPlace(vc);
  ASSERT_NE(vc[0], 0) << "pick another filler";
  auto res = InitiateHandshake(*a, kSkey, {}, AllSupportedCrypto);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "failed to synchronize on VC");
}

TEST(Mse, ReceiverFindsTheHashBehindTheLongestPad) {
  for (std::size_t padLen : {0, 1, 511, 512, 513}) {
    SCOPED_TRACE(padLen);
    const ScriptedPeer peer;
    const Buf req1 = peer.hash("req1");
    Buf obfuscated = peer.hash("req3");
    const infohash::T req2 = infohash::HashBytes(cat({Bytes("req2"), kSkey}));
    // The receiver gets the torrent's hash masked with a hash of the shared secret, and tries its
    // known keys against it. 20 is the size of the digest.
    for (std::size_t i = 0; i < 20; ++i) obfuscated[i] ^= req2[i];
    Rc4 a = peer.cipher("keyA");
    // Verification constant, an offer of both methods (3), a pad length of 2 and its two bytes,
    // then a payload length of 2 and the payload "ia".
    Buf body = cat({Buf(8, 0), {0, 0, 0, 3}, {0, 2}, {0, 0}, {0, 2}, Bytes("ia")});
    a.XorInPlace(body);
    auto [b, raw] = SocketPair();
    ASSERT_FALSE(raw->Write(cat({ScriptedPeer::publicKey(), ScriptedPeer::pad(padLen, req1), req1,
                                 obfuscated, body}))
                     .err);
    // Ends the sending direction only; the receiver must still be able to write its own key and
    // its answer.
    raw->CloseWrite();
    auto res = ReceiveHandshakeEx(*b, SliceIter({kSkey}), always(CryptoMethodPlaintext));
    if (padLen <= 512) {
      ASSERT_TRUE(res) << res.error().message();
      EXPECT_EQ(res->Method, CryptoMethodPlaintext);
      EXPECT_EQ(readN(*res->Stream, 2), Bytes("ia"));
    } else {
      ASSERT_FALSE(res);
      // The search window stops inside the hash: a read cut short by the limit.
      EXPECT_EQ(res.error().message(), "unexpected EOF");
    }
  }
}

TEST(Mse, PeerThatStopsMidHandshake) {
  const ScriptedPeer peer;
  // The texts tell where the stream stopped: ending inside a field, as after 50 of the 96 key
  // bytes, is an unexpected EOF, while ending just before the next field is a plain EOF.
  const struct {
    const char* name;
    bool initiator;
    Buf sent;
    bool close;  // else it goes silent until the deadline
    const char* want;
  } cases[] = {
      {"silent before its key", true, {}, false,
       "error while establishing secret: error reading Y: i/o timeout"},
      {"closes inside its key", true, Buf(50, 1), true,
       "error while establishing secret: error reading Y: unexpected EOF"},
      {"silent after its key", true, ScriptedPeer::publicKey(), false,
       "error reading until VC: i/o timeout"},
      {"receiver: silent after its key", false, ScriptedPeer::publicKey(), false, "i/o timeout"},
      {"receiver: closes after its key", false, ScriptedPeer::publicKey(), true,
       "failed to synchronize on S hash"},
      {"receiver: closes after the hash", false, cat({ScriptedPeer::publicKey(), peer.hash("req1")}),
       true, "EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [ours, raw] = SocketPair();
    // Replaces the socket's default of ten seconds. The bound of five seconds below would fail if
    // the handshake waited for that default.
    ours->SetDeadline(Clock::now() + std::chrono::milliseconds(300));
    if (!c.sent.empty()) {
      ASSERT_FALSE(raw->Write(c.sent).err);
    }
    if (c.close) raw->CloseWrite();
    const auto started = Clock::now();
    auto res = c.initiator ? InitiateHandshake(*ours, kSkey, {}, AllSupportedCrypto)
                           : ReceiveHandshakeEx(*ours, SliceIter({kSkey}), preferRc4());
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().message(), c.want);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
  }
}

TEST(Mse, WriteFailureIsReported) {
  // Everything the initiator needs to read is there, but the peer is gone before anything can
  // be sent to it.
  const ScriptedPeer peer;
  Rc4 b = peer.cipher("keyB");
  Buf reply = cat({Buf(8, 0), {0, 0, 0, 2}, {0, 0}});
  b.XorInPlace(reply);
  auto [a, raw] = SocketPair();
  ASSERT_FALSE(raw->Write(cat({ScriptedPeer::publicKey(), reply})).err);
  // What was written before the close stays readable at the other end, while writing to it fails.
  // So the initiator can read a complete answer and its own sending is what goes wrong.
  raw->Close();
  auto res = InitiateHandshake(*a, kSkey, {}, AllSupportedCrypto);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "write: Broken pipe");
}

}  // namespace
}  // namespace torrent::mse
