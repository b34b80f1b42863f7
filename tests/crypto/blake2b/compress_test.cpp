/*
 * Tests the compression function beneath the digest. Each form the processor can run is compared
 * with fGeneric on random input, and a zero-round call and the RFC example tie the results to
 * values known independently. The last test looks at how the digest feeds blocks to the function,
 * reading the counter and the block offset from its saved state.
 */
#include <gtest/gtest.h>

#include <random>

#include "crypto/blake2b/blake2b.h"
#include "crypto/blake2b/compress.h"

namespace ostrim::crypto::blake2b {
namespace {

using Words8 = std::array<std::uint64_t, 8>;
using Words16 = std::array<std::uint64_t, 16>;

struct Input {
  Words8 h;
  Words16 m;
  std::uint64_t c0, c1, flag;
};

// The words are arbitrary, but flag takes only the two values BLAKE2b uses: all ones for the final
// block and zero for the others.
Input randomInput(std::mt19937_64& rng) {
  Input in{};
  for (auto& w : in.h) w = rng();
  for (auto& w : in.m) w = rng();
  in.c0 = rng();
  in.c1 = rng();
  in.flag = rng() % 2 ? ~std::uint64_t{0} : 0;
  return in;
}

TEST(Blake2bCompress, EveryAvailableFormEqualsThePortableOne) {
  // The fixed seed makes a failure repeatable.
  std::mt19937_64 rng(7);
  std::vector<std::string> missing;
  for (const CompressForm& form : compressForms()) {
    if (!form.available) {
      missing.push_back(form.name);
      continue;
    }
    // The message schedule has ten permutations and then starts again, so counts around 10 and 20
    // test the wrap and 100 goes round it ten times.
    for (std::uint64_t rounds : {0u, 1u, 2u, 9u, 10u, 11u, 12u, 13u, 19u, 20u, 22u, 37u, 100u}) {
      for (int trial = 0; trial < 20; ++trial) {
        const Input in = randomInput(rng);
        // The function updates the state in place, so both forms need their own copy of the same
        // start.
        Words8 want = in.h, got = in.h;
        fGeneric(want.data(), in.m.data(), in.c0, in.c1, in.flag, rounds);
        form.fn(got.data(), in.m.data(), in.c0, in.c1, in.flag, rounds);
        ASSERT_EQ(got, want) << form.name << " rounds " << rounds;
      }
    }
  }
  // Forms that were skipped are printed, so a pass does not hide that they went untested.
  if (!missing.empty()) {
    std::string names;
    for (const auto& n : missing) names += " " + n;
    std::printf("compression forms this processor cannot run:%s\n", names.c_str());
  }
}

TEST(Blake2bCompress, ZeroRoundsOnlyFoldsTheCounterAndFlag) {
  std::mt19937_64 rng(3);
  const Input in = randomInput(rng);
  for (const CompressForm& form : compressForms()) {
    if (!form.available) continue;
    Words8 got = in.h;
    form.fn(got.data(), in.m.data(), 5, 6, ~std::uint64_t{0}, 0);
    // The state words cancel out: h ^ v[i] ^ v[i + 8] with v[i] = h[i].
    Words8 want;
    // v[8] to v[15] start as iv, with the counter folded into v[12] and v[13] and the flag into
    // v[14]. Those words are what remains, so indices 4, 5 and 6 differ from iv.
    for (int i = 0; i < 8; ++i) want[i] = iv[i];
    want[4] ^= 5;
    want[5] ^= 6;
    want[6] ^= ~std::uint64_t{0};
    EXPECT_EQ(got, want) << form.name;
  }
}

// "abc" as one final block is RFC 7693's example, so twelve rounds of F must give its digest.
TEST(Blake2bCompress, TwelveRoundsIsTheRfcCompression) {
  Words8 h;
  std::copy(std::begin(iv), std::end(iv), h.begin());
  // The first parameter word of RFC 7693: digest length 0x40 = 64, key length 0, fanout 1 and
  // depth 1.
  h[0] ^= 0x01010040;
  Words16 m{};
  // Words are little-endian, so the bytes 61 62 63 of "abc" read as 0x636261; the counter passed
  // below is their number, 3.
  m[0] = 0x636261;
  f(h, m, 3, 0, ~std::uint64_t{0}, 12);
  // The digest starts with ba 80 a5 3f 98 1c 4d 0d, which read as a little-endian word is this
  // value.
  EXPECT_EQ(h[0], 0x0d4d1c983fa580baull);
  EXPECT_EQ(h[7], 0x239900d4ed8623b9ull);
}

// The low counter word is stored big-endian at index 67, after the 3-byte identifier and the 64
// bytes of chaining value.
std::uint64_t savedCounter(const digest& d) {
  const auto state = *d.MarshalBinary();
  std::uint64_t c0 = 0;
  for (int i = 0; i < 8; ++i) c0 = (c0 << 8) | state[67 + i];
  return c0;
}

TEST(Blake2bCompress, TheLastBlockIsHeldBack) {
  auto d = std::move(*newDigest(64, {}));
  // A full block may turn out to be the last, which needs the final flag, so it stays in the
  // buffer: the counter is still 0 and the offset 128. The single byte written next proves that
  // more follows, and only then is the block compressed.
  d->Write(std::vector<std::uint8_t>(128, 1));
  EXPECT_EQ(savedCounter(*d), 0u);
  EXPECT_EQ(d->MarshalBinary()->back(), 128);
  d->Write(std::vector<std::uint8_t>(1, 1));
  EXPECT_EQ(savedCounter(*d), 128u);
  EXPECT_EQ(d->MarshalBinary()->back(), 1);

  auto e = std::move(*newDigest(64, {}));
  // Two full blocks in one write: the first is compressed and the second held back.
  e->Write(std::vector<std::uint8_t>(256, 1));
  EXPECT_EQ(savedCounter(*e), 128u);
  EXPECT_EQ(e->MarshalBinary()->back(), 128);
}

}  // namespace
}  // namespace ostrim::crypto::blake2b
