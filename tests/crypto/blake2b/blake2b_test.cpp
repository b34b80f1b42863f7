/*
 * Checks the BLAKE2b digest through its public calls: fixed vectors, split writes, Sum, Reset,
 * constructor errors, the hash registry and saved states. message() and key() make repeatable
 * inputs and mustDigest() the digests, and most tests compare two digests that should have seen
 * the same bytes. The saved-state tests depend on a fixed layout of 213 bytes: a 3-byte
 * identifier, 64 bytes of chaining value, two 8-byte counters, the digest size at index 83, the
 * 128-byte block, and the block offset at index 212.
 */
#include "crypto/blake2b/blake2b.h"

#include <gtest/gtest.h>

#include <numeric>

#include "common/hexutility/hex.h"
#include "crypto/primitives/hash.h"

#include "hashlib_vectors.inc"

namespace ostrim::crypto::blake2b {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The pattern repeats after 251 bytes, which is no multiple of the 128-byte block, so neighbouring
// blocks differ: they start with 0, 128 and 5. A block that is swapped or hashed twice therefore
// changes the digest. The hashlib cases carry only lengths, so their digests hold for this pattern
// alone.
Bytes message(int n) {
  Bytes m(n);
  for (int i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(i % 251);
  return m;
}

// Bytes count up from 0x80, so a 3-byte key is 80 81 82. The keyed hashlib digests depend on this
// pattern.
Bytes key(int n) {
  Bytes k(n);
  for (int i = 0; i < n; ++i) k[i] = static_cast<std::uint8_t>((0x80 + i) % 256);
  return k;
}

std::unique_ptr<digest> mustDigest(int size, std::span<const std::uint8_t> k = {}) {
  auto d = newDigest(size, k);
  EXPECT_TRUE(d.has_value());
  return std::move(*d);
}

TEST(Blake2b, AgreesWithHashlib) {
  for (const HashlibCase& c : kHashlibCases) {
    SCOPED_TRACE(testing::Message() << "len " << c.messageLen << " key " << c.keyLen << " size "
                                    << c.digestSize);
    const Bytes k = key(c.keyLen);
    auto d = mustDigest(c.digestSize, k);
    d->Write(message(c.messageLen));
    EXPECT_EQ(d->Sum({}), hexutility::FromHex(c.hex));
    EXPECT_EQ(d->Size(), c.digestSize);
  }
}

TEST(Blake2b, WritesInAnyPiecesGiveTheSameDigest) {
  const Bytes m = message(700);
  auto whole = mustDigest(64);
  whole->Write(m);
  const Bytes want = whole->Sum({});
  // The sizes lie around the 128-byte block: 127 falls one byte short, 128 and 256 end on a
  // boundary, and 129 and 300 cross one within a single write.
  for (std::size_t piece : {1u, 7u, 64u, 127u, 128u, 129u, 255u, 256u, 300u}) {
    auto d = mustDigest(64);
    for (std::size_t i = 0; i < m.size(); i += piece) {
      // The last piece is cut to what remains: pieces of 300 split the 700 bytes into 300, 300 and
      // 100.
      d->Write(std::span(m).subspan(i, std::min(piece, m.size() - i)));
    }
    EXPECT_EQ(d->Sum({}), want) << "pieces of " << piece;
  }
}

TEST(Blake2b, Rfc7693Abc) {
  auto d = mustDigest(64);
  d->Write(Bytes{'a', 'b', 'c'});
  EXPECT_EQ(d->Sum({}), hexutility::FromHex("ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
                                            "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"));
}

TEST(Blake2b, SumAppendsAndLeavesTheDigestAlone) {
  auto d = mustDigest(32);
  d->Write(message(200));
  const Bytes first = d->Sum({});
  // Finishing the hash has to work on a copy of the state; if Sum altered the digest, this second
  // call would differ.
  EXPECT_EQ(d->Sum({}), first);
  Bytes prefixed = d->Sum({0xaa, 0xbb});
  // Two prefix bytes and a 32-byte digest make 34; the size is asserted first because the next
  // line skips two bytes.
  ASSERT_EQ(prefixed.size(), 34u);
  EXPECT_EQ(Bytes(prefixed.begin() + 2, prefixed.end()), first);

  // Writing after Sum continues the same message.
  d->Write(message(300));
  auto once = mustDigest(32);
  // message(300) starts its pattern again at 0, so the expected input is the two messages joined,
  // not message(500).
  Bytes both = message(200);
  const Bytes tail = message(300);
  both.insert(both.end(), tail.begin(), tail.end());
  once->Write(both);
  EXPECT_EQ(d->Sum({}), once->Sum({}));
}

TEST(Blake2b, ResetKeepsSizeAndKey) {
  const Bytes k = key(20);
  auto d = mustDigest(48, k);
  d->Write(message(50));
  const Bytes want = d->Sum({});
  // These bytes must leave no trace after Reset. In keyed BLAKE2b the key is hashed as the first
  // block, so Reset has to put the key back as well as the initial state.
  d->Write(message(999));
  d->Reset();
  d->Write(message(50));
  EXPECT_EQ(d->Sum({}), want);
}

TEST(Blake2b, ConstructorErrors) {
  const Bytes longKey(65, 1);
  // The case with size 0 and a 65-byte key fixes the precedence: when both are wrong, the hash
  // size error is returned.
  struct Case {
    int size;
    std::size_t keyLen;
    const Error* want;
  } cases[] = {
      {0, 0, &errHashSize()}, {65, 0, &errHashSize()}, {0, 65, &errHashSize()},
      {32, 65, &errKeySize()}, {-1, 0, &errHashSize()},
  };
  for (const Case& c : cases) {
    auto d = newDigest(c.size, std::span(longKey).first(c.keyLen));
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error(), *c.want);  // the same value every time
  }
  EXPECT_EQ(errHashSize().message(), "blake2b: invalid hash size");
  EXPECT_EQ(errKeySize().message(), "blake2b: invalid key size");
  // 64 is the upper limit for both the digest and the key, and is still accepted.
  EXPECT_TRUE(newDigest(64, std::span(longKey).first(64)).has_value());
}

TEST(Blake2b, RegisteredConstructors) {
  // Registers the constructors, so it has to come before Available and New are asked for them.
  init();
  const std::pair<primitives::HashID, int> ids[] = {{primitives::HashID::BLAKE2b_256, 32},
                                                   {primitives::HashID::BLAKE2b_384, 48},
                                                   {primitives::HashID::BLAKE2b_512, 64}};
  for (auto [id, size] : ids) {
    ASSERT_TRUE(primitives::Available(id));
    auto h = primitives::New(id);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->Size(), size);
    EXPECT_EQ(h->BlockSize(), 128);
    h->Write(message(10));
    auto d = mustDigest(size);
    d->Write(message(10));
    EXPECT_EQ(h->Sum({}), d->Sum({}));
  }
}

TEST(Blake2b, MarshalRoundTripMidStream) {
  const Bytes m = message(1000);
  // The cuts leave the held-back block empty, partly filled and exactly full (128 and 256), which
  // are the states that a restore must continue from.
  for (std::size_t cut : {0u, 1u, 127u, 128u, 129u, 256u, 333u}) {
    auto d = mustDigest(40);
    d->Write(std::span(m).first(cut));
    auto state = d->MarshalBinary();
    ASSERT_TRUE(state.has_value());
    ASSERT_EQ(state->size(), 213u);
    EXPECT_EQ(Bytes(state->begin(), state->begin() + 3), (Bytes{'b', '2', 'b'}));

    // Starts with size 1 so that the size of 40 checked below can only have come from the saved
    // state.
    auto restored = mustDigest(1);
    ASSERT_FALSE(restored->UnmarshalBinary(*state));
    EXPECT_EQ(restored->Size(), 40);
    EXPECT_EQ(restored->Sum({}), d->Sum({}));
    // Both digests take the rest of the message, which shows that the restored counter and block
    // are usable and not merely equal in the Sum before.
    restored->Write(std::span(m).subspan(cut));
    d->Write(std::span(m).subspan(cut));
    EXPECT_EQ(restored->Sum({}), d->Sum({})) << "cut at " << cut;
    EXPECT_EQ(restored->MarshalBinary(), d->MarshalBinary());
  }
}

TEST(Blake2b, MarshalErrors) {
  // A digest with a key refuses to save its state, so the call returns an error and no bytes.
  auto keyed = mustDigest(64, key(3));
  auto saved = keyed->MarshalBinary();
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message(), "crypto/blake2b: cannot marshal MACs");

  auto d = mustDigest(64);
  // Five bytes make the state differ from that of a new digest, so a rejected input that overwrote
  // part of it would show in the comparison with before.
  d->Write(message(5));
  const Bytes before = *d->MarshalBinary();
  Bytes state = before;

  struct Case {
    Bytes input;
    const char* want;
  } cases[] = {
      {{'b', '2'}, "crypto/blake2b: invalid hash state identifier"},
      {Bytes(213, 0), "crypto/blake2b: invalid hash state identifier"},
      {Bytes(state.begin(), state.end() - 1), "crypto/blake2b: invalid hash state size"},
      {[&] { Bytes s = state; s.push_back(0); return s; }(), "crypto/blake2b: invalid hash state size"},
      // A saved offset past the block would make later writes copy outside it.
      {[&] { Bytes s = state; s[212] = 129; return s; }(), "crypto/blake2b: invalid hash state offset"},
      {[&] { Bytes s = state; s[212] = 255; return s; }(), "crypto/blake2b: invalid hash state offset"},
      // A digest size past 64 would make Sum read outside the result.
      {[&] { Bytes s = state; s[83] = 65; return s; }(), "crypto/blake2b: invalid hash state digest size"},
      {[&] { Bytes s = state; s[83] = 0; return s; }(), "crypto/blake2b: invalid hash state digest size"},
  };
  // The cases share one digest, so each rejected input must leave it exactly as it was for the
  // next.
  for (const Case& c : cases) {
    const Error err = d->UnmarshalBinary(c.input);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.want);
    EXPECT_EQ(*d->MarshalBinary(), before);  // unchanged
  }

  // An offset of exactly 128 is a full held-back block and is accepted.
  Bytes full = before;
  full[212] = 128;
  EXPECT_FALSE(d->UnmarshalBinary(full));
  d->Write(message(300));
  EXPECT_EQ(d->Sum({}).size(), 64u);
}

}  // namespace
}  // namespace ostrim::crypto::blake2b
