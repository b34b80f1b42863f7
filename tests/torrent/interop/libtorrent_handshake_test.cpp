// Our handshakes against a libtorrent seeder on loopback: plain, and stream encryption with our
// side requiring it, preferring it, and (with the seeder obfuscating only the header) settling
// for plaintext after the exchange.

#include <gtest/gtest.h>

#include <string>

#include "fd_stream.h"
#include "seeder.h"
#include "torrent/bencode/bencode.h"
#include "torrent/io/io.h"
#include "torrent/mse/mse.h"
#include "torrent/peer_protocol/decoder.h"
#include "torrent/peer_protocol/extended.h"
#include "torrent/peer_protocol/handshake.h"

namespace torrent::testing {
namespace {

namespace pp = peer_protocol;

// The text is exactly 20 bytes long and so fills the whole ID, which starts out uninitialised; a
// shorter one would leave stray bytes at its end.
types::PeerID ourPeerID() {
  types::PeerID id;
  const std::string_view text = "-OS0001-interoptest0";
  std::copy(text.begin(), text.end(), id.begin());
  return id;
}

// What the seeder told us right after the handshake.
struct Greeting {
  pp::HandshakeResult handshake;
  pp::ExtendedHandshakeMessage extended;
  std::vector<bool> bitfield;
};

// Sends our BitTorrent handshake over stream, then reads the seeder's handshake and messages
// until both its extended handshake and its bitfield have come.
ostrim::Result<Greeting> greet(io::ReadWriter& stream, const infohash::T& ih) {
  pp::PeerExtensionBits bits{};
  // Without this bit the seeder would have no reason to send its extended handshake, and the loop
  // below would end without it.
  bits.SetBit(pp::ExtensionBitLtep, true);
  auto hs = pp::Handshake(stream, ih, ourPeerID(), bits);
  // Errors are passed on unwrapped, here and in the loop, because
  // SeederForcingEncryptionRefusesPlainHandshake checks how the message begins.
  if (!hs) return std::unexpected(hs.error());
  Greeting g{*hs, {}, {}};
  // Created only after the handshake has read its own bytes. From here on the stream must be read
  // through this buffer, which may already hold the start of later messages.
  io::BufferedReader buffered(stream);
  pp::Decoder d{&buffered, nullptr, 1 << 20};
  bool gotExtended = false, gotBitfield = false;
  // The two messages may come in either order with others in between, which are ignored.
  // Keepalives count towards the 20 as well, so a talkative seeder can't keep the loop going for
  // ever.
  for (int i = 0; i < 20 && !(gotExtended && gotBitfield); ++i) {
    pp::Message m;
    if (ostrim::Error err = d.Decode(m)) return std::unexpected(err);
    if (m.Keepalive) continue;
    if (m.Type == pp::MessageType::Extended && m.ExtendedID == pp::HandshakeExtendedID) {
      if (ostrim::Error err = bencode::Unmarshal(m.ExtendedPayload, &g.extended)) {
        return std::unexpected(err);
      }
      gotExtended = true;
    } else if (m.Type == pp::MessageType::Bitfield) {
      g.bitfield = m.Bitfield;
      gotBitfield = true;
    }
  }
  if (!(gotExtended && gotBitfield)) {
    return std::unexpected(ostrim::NewError("no extended handshake and bitfield"));
  }
  return g;
}

void expectSeederGreeting(const Greeting& g, const LibtorrentSeeder& seeder) {
  EXPECT_EQ(g.handshake.Hash, seeder.InfoHash());
  EXPECT_TRUE(g.handshake.PeerExtensionBits.SupportsExtended())
      << g.handshake.PeerExtensionBits.String();
  EXPECT_TRUE(g.extended.M.contains("ut_metadata"));
  EXPECT_GT(g.extended.MetadataSize, 0);
  EXPECT_NE(g.extended.V.find("libtorrent"), std::string::npos) << g.extended.V;
  // Fatal, because the loop below indexes the bitfield up to the piece count.
  ASSERT_GE(g.bitfield.size(), static_cast<std::size_t>(seeder.NumPieces()));
  for (int i = 0; i < seeder.NumPieces(); ++i) EXPECT_TRUE(g.bitfield[i]) << "piece " << i;
  // A bitfield travels in whole bytes, so it can be longer than the piece count: 10 pieces take 16
  // bits, and the last 6 must be clear.
  for (std::size_t i = seeder.NumPieces(); i < g.bitfield.size(); ++i) EXPECT_FALSE(g.bitfield[i]);
}

std::unique_ptr<LibtorrentSeeder> startSeeder(SeederOptions opts) {
  auto seeder = LibtorrentSeeder::Start(opts);
  if (!seeder) {
    // ASSERT macros need a function returning void, so the failure is recorded here and callers
    // stop on the null pointer.
    ADD_FAILURE() << seeder.error().message()
                  << " (python3-libtorrent comes with scripts/setup)";
    return nullptr;
  }
  return std::move(*seeder);
}

TEST(LibtorrentInterop, PlainHandshake) {
  auto seeder = startSeeder({.encryption = "enabled"});
  ASSERT_TRUE(seeder);
  auto conn = DialLoopback(seeder->Port());
  ASSERT_TRUE(conn) << conn.error().message();
  auto g = greet(**conn, seeder->InfoHash());
  ASSERT_TRUE(g) << g.error().message();
  expectSeederGreeting(*g, *seeder);
}

TEST(LibtorrentInterop, EncryptedHandshakes) {
  const struct {
    const char* name;
    const char* seederPolicy;
    const char* seederLevel;
    mse::CryptoMethod provides;
    mse::CryptoMethod want;
  } cases[] = {
      {"we require encryption", "enabled", "both", mse::CryptoMethodRC4, mse::CryptoMethodRC4},
      {"we prefer encryption", "enabled", "rc4", mse::AllSupportedCrypto, mse::CryptoMethodRC4},
      {"seeder forces encryption", "forced", "rc4", mse::AllSupportedCrypto, mse::CryptoMethodRC4},
      {"seeder obfuscates only the header", "enabled", "plaintext", mse::AllSupportedCrypto,
       mse::CryptoMethodPlaintext},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto seeder = startSeeder({.encryption = c.seederPolicy, .level = c.seederLevel});
    ASSERT_TRUE(seeder);
    auto conn = DialLoopback(seeder->Port());
    ASSERT_TRUE(conn) << conn.error().message();
    const infohash::T& ih = seeder->InfoHash();
    auto enc = mse::InitiateHandshake(**conn, ih, {}, c.provides);
    ASSERT_TRUE(enc) << enc.error().message();
    EXPECT_EQ(enc->Method, c.want);
    // The greeting runs over the stream from the exchange whichever method was chosen, so greet
    // need not know about encryption.
    auto g = greet(*enc->Stream, ih);
    ASSERT_TRUE(g) << g.error().message();
    expectSeederGreeting(*g, *seeder);
  }
}

TEST(LibtorrentInterop, SeederForcingEncryptionRefusesPlainHandshake) {
  auto seeder = startSeeder({.encryption = "forced", .level = "rc4"});
  ASSERT_TRUE(seeder);
  auto conn = DialLoopback(seeder->Port());
  ASSERT_TRUE(conn) << conn.error().message();
  auto g = greet(**conn, seeder->InfoHash());
  // Has to be fatal: reading error() from a result that holds a value is undefined.
  ASSERT_FALSE(g);
  // The refusal shows up as a failed read: the seeder sends back no usable answer to the plain
  // handshake.
  EXPECT_EQ(g.error().message().rfind("while reading: ", 0), 0u) << g.error().message();
}

}  // namespace
}  // namespace torrent::testing
