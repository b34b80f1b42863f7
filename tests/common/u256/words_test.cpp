/*
 * Checks big-endian loads and stores of 256-bit words and the in-place sign extension. Random
 * words pass through the store, GMP produces the expected bytes, and the loads must recover the
 * word or the chosen part of it. The in-place form is compared with SignExtend.
 */
#include "common/u256/words.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <array>
#include <random>

namespace ostrim::u256 {
namespace {

// Random words with runs of zero and all-ones limbs, so sign bits and limb edges get exercised.
Int randomWord(std::mt19937_64& rng) {
  Int r;
  for (std::uint64_t& l : r.limbs) {
    switch (rng() % 4) {
      case 0: l = 0; break;
      case 1: l = ~std::uint64_t{0}; break;
      default: l = rng();
    }
  }
  return r;
}

TEST(U256Words, BigEndianLoadsAndStoresAgainstGmp) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 5000; ++i) {
    const Int a = randomWord(rng);
    // One spare byte on each side of the 32 shows whether the store writes outside its range.
    std::array<std::uint8_t, 34> raw{};
    StoreBigEndian32(a, raw.data() + 1);  // unaligned on purpose
    std::array<std::uint8_t, 32> want{};
    mpz_t z;
    mpz_init(z);
    mpz_import(z, 4, -1, 8, 0, 0, a.limbs.data());
    std::size_t count = 0;
    std::uint8_t exported[32];
    mpz_export(exported, &count, 1, 1, 1, 0, z);
    mpz_clear(z);
    // GMP exports no leading zero bytes, so the count bytes are right-aligned; for zero nothing is
    // copied.
    std::memcpy(want.data() + 32 - count, exported, count);
    ASSERT_TRUE(std::equal(want.begin(), want.end(), raw.begin() + 1)) << a.Hex();
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(raw[33], 0);
    ASSERT_EQ(LoadBigEndian32(raw.data() + 1), a);
    ASSERT_EQ(LoadBigEndian<32>(raw.data() + 1), a);
    ASSERT_EQ(LoadBigEndian<5>(raw.data() + 1), Int::FromBytes(std::span(raw).subspan(1, 5)));
    // Offset 13 and length 20 end at raw[32], the word's last byte.
    ASSERT_EQ(LoadBigEndian<20>(raw.data() + 13), Int::FromBytes(std::span(raw).subspan(13, 20)));
    ASSERT_EQ(LoadBigEndian<1>(raw.data() + 32), Int(raw[32]));
  }
}

TEST(U256Words, SignExtendInPlaceMatchesSignExtend) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 2000; ++i) {
    const Int x = randomWord(rng);
    // Runs past 31, from where the word must stay unchanged.
    for (std::uint64_t b = 0; b < 34; ++b) {
      Int y = x;
      SignExtendInPlace(Int(b), y);
      ASSERT_EQ(y, SignExtend(Int(b), x)) << b << " " << x.Hex();
    }
    Int y = x;
    SignExtendInPlace(Int(0, 1, 0, 0), y);  // an index past 64 bits keeps the word
    ASSERT_EQ(y, x);
  }
}

}  // namespace
}  // namespace ostrim::u256
