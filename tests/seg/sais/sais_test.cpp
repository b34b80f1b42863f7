/*
 * Compares the suffix array and Burrows-Wheeler entry points with independent results: small fixed
 * answers, a naive sort of all suffixes, and libdivsufsort. Texts come from fixed seeds or fixed
 * patterns, so a failure repeats. A reference suffix array is built first, and bwtFromSA derives
 * the expected transform and marker row from it. The functions in detail take an extra LmsSort,
 * which lets the tests force one sorting method where the public functions take none. Several
 * output arrays start filled with -7, a value no suffix position can have, to expose entries that
 * were left alone or wrongly written.
 */
#include "seg/sais/sais.h"

#include <divsufsort.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace ostrim::seg::sais {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// The -7 fill makes a skipped entry visible, because the expected arrays hold no negative
// position.
std::vector<std::int32_t> saOfBytes(const std::vector<std::uint8_t>& t) {
  std::vector<std::int32_t> sa(t.size(), -7);
  EXPECT_EQ(suffix_array_bytes(t.data(), sa.data(), static_cast<std::int32_t>(t.size())), 0);
  return sa;
}

// Sorts the start positions by comparing whole suffixes. A suffix that is a prefix of another
// comes first, so in "banana" position 5 ("a") precedes 3 ("ana") and 1 ("anana"). Suffixes differ
// in length and are never equal, so the order is unique. Long shared prefixes make the comparisons
// slow, which limits this to short texts.
template <class Sym>
std::vector<std::int32_t> naiveSA(const std::vector<Sym>& t) {
  std::vector<std::int32_t> sa(t.size());
  std::iota(sa.begin(), sa.end(), 0);
  std::sort(sa.begin(), sa.end(), [&](std::int32_t a, std::int32_t b) {
    return std::lexicographical_compare(t.begin() + a, t.end(), t.begin() + b, t.end());
  });
  return sa;
}

// The transform of T + marker without the marker's symbol, and the marker's row.
template <class Sym>
std::pair<std::vector<Sym>, int> bwtFromSA(const std::vector<Sym>& t,
                                          const std::vector<std::int32_t>& sa) {
  // Row 0 belongs to the marker alone, and the symbol before it is the last one of the text. The
  // text must therefore not be empty.
  std::vector<Sym> u{t.back()};
  int row = -1;
  for (std::size_t r = 0; r < sa.size(); ++r) {
    // The suffix at 0 is preceded by the marker, which is left out of the symbols. Its row is r +
    // 1 because row 0 is not in the suffix array. For "banana" position 0 has r = 3, giving row 4
    // and the symbols "annbaa".
    if (sa[r] == 0) {
      row = static_cast<int>(r) + 1;
    } else {
      u.push_back(t[sa[r] - 1]);
    }
  }
  return {u, row};
}

TEST(SuffixArrayBytes, KnownTexts) {
  const struct {
    std::string text;
    std::vector<std::int32_t> sa;
  } cases[] = {
      {"banana", {5, 3, 1, 0, 4, 2}},
      {"aaaa", {3, 2, 1, 0}},
      {"ab", {0, 1}},
      {"ba", {1, 0}},
      {"mississippi", {10, 7, 4, 1, 0, 9, 8, 6, 3, 5, 2}},
      {"dcba", {3, 2, 1, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(saOfBytes(bytesOf(c.text)), c.sa) << c.text;
  }
}

// A signed comparison would put 0x80 and 0xff before 0x00. The right order here is 3, 1, 2, 4, 0.
TEST(SuffixArrayBytes, HighBytesSortAsUnsigned) {
  const std::vector<std::uint8_t> t{0xff, 0x01, 0x80, 0x00, 0xff};
  EXPECT_EQ(saOfBytes(t), naiveSA(t));
}

TEST(SuffixArrayBytes, EmptyAndSingle) {
  std::int32_t sa[1] = {42};
  const std::uint8_t t[1] = {'x'};
  EXPECT_EQ(suffix_array_bytes(t, sa, 0), 0);
  // A length of zero must succeed without touching the output.
  EXPECT_EQ(sa[0], 42);
  EXPECT_EQ(suffix_array_bytes(t, sa, 1), 0);
  EXPECT_EQ(sa[0], 0);
}

TEST(SuffixArrayEntryPoints, ArgumentErrors) {
  const std::uint8_t tb[2] = {1, 2};
  // Both symbols are valid for an alphabet of 2, so a refusal below can only come from the
  // argument under test.
  const std::int32_t ti[2] = {1, 0};
  std::int32_t sa[2];
  std::uint8_t ub[2];
  std::int32_t ui[2];
  EXPECT_EQ(suffix_array_bytes(nullptr, sa, 2), kErrArgument);
  EXPECT_EQ(suffix_array_bytes(tb, nullptr, 2), kErrArgument);
  EXPECT_EQ(suffix_array_bytes(tb, sa, -1), kErrArgument);
  EXPECT_EQ(suffix_array_ints(ti, sa, 2, 0), kErrArgument);
  EXPECT_EQ(suffix_array_ints(nullptr, sa, 2, 2), kErrArgument);
  EXPECT_EQ(suffix_array_ints(ti, nullptr, 2, 2), kErrArgument);
  EXPECT_EQ(suffix_array_ints(ti, sa, -1, 2), kErrArgument);
  EXPECT_EQ(bwt_bytes(tb, ub, nullptr, 2), kErrArgument);
  EXPECT_EQ(bwt_bytes(tb, nullptr, sa, 2), kErrArgument);
  EXPECT_EQ(bwt_bytes(tb, ub, sa, -3), kErrArgument);
  EXPECT_EQ(bwt_ints(ti, ui, sa, 2, 0), kErrArgument);
  EXPECT_EQ(bwt_ints(ti, ui, nullptr, 2, 2), kErrArgument);
}

// Symbols index the bucket arrays: one outside 0..k-1 must be refused, not followed.
TEST(SuffixArrayInts, SymbolsOutsideTheAlphabetAreRefused) {
  // With k = 3 the rows try the first symbol past the end, a negative one, the largest 32-bit
  // value, and a bad symbol in a text of length one, which must not slip through a shortcut for
  // short texts.
  const std::vector<std::vector<std::int32_t>> texts{
      {0, 1, 2, 3}, {0, -1, 1}, {2147483647, 0, 1}, {3}};
  for (const auto& t : texts) {
    std::vector<std::int32_t> sa(t.size(), -7);
    const auto n = static_cast<std::int32_t>(t.size());
    EXPECT_EQ(suffix_array_ints(t.data(), sa.data(), n, 3), kErrArgument);
    // The refusal has to come before the first write, so the fill is still complete.
    EXPECT_TRUE(std::all_of(sa.begin(), sa.end(), [](std::int32_t v) { return v == -7; }));
    std::vector<std::int32_t> u(t.size()), a(t.size());
    EXPECT_EQ(bwt_ints(t.data(), u.data(), a.data(), n, 3), kErrArgument);
  }
}

TEST(Bwt, Banana) {
  const auto t = bytesOf("banana");
  std::vector<std::uint8_t> u(t.size());
  std::vector<std::int32_t> a(t.size());
  // The return value is the row of the marker, which a caller needs to invert the transform since
  // the symbols do not show it.
  EXPECT_EQ(bwt_bytes(t.data(), u.data(), a.data(), 6), 4);
  EXPECT_EQ(std::string(u.begin(), u.end()), "annbaa");
}

TEST(Bwt, ShortTexts) {
  std::uint8_t u[1] = {0};
  std::int32_t a[1];
  const std::uint8_t t[1] = {'q'};
  EXPECT_EQ(bwt_bytes(t, u, a, 0), 0);
  // For one symbol the marker's row is 0 and the whole text is row 1, so the result is 1 and the
  // symbol is copied.
  EXPECT_EQ(bwt_bytes(t, u, a, 1), 1);
  EXPECT_EQ(u[0], 'q');
  const std::int32_t ti[1] = {5};
  std::int32_t ui[1] = {0};
  // Symbol 5 is the largest one allowed for k = 6.
  EXPECT_EQ(bwt_ints(ti, ui, a, 1, 6), 1);
  EXPECT_EQ(ui[0], 5);
}

// Random texts of several shapes: the alphabet size steers how often LMS substrings repeat and
// how deep the recursion goes; runs and periods exercise long equal substrings.
std::vector<std::uint8_t> randomText(std::mt19937& rng, std::size_t n, int alphabet, int shape) {
  std::vector<std::uint8_t> t(n);
  std::uniform_int_distribution<int> sym(0, alphabet - 1);
  switch (shape) {
    case 0:
      for (auto& c : t) c = static_cast<std::uint8_t>(sym(rng));
      break;
    case 1: {  // a short period with rare mutations
      const std::size_t period = 1 + rng() % 7;
      // The first period symbols are drawn at random and every later one copies the symbol one
      // period back.
      for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<std::uint8_t>(i < period ? sym(rng) : t[i - period]);
      // Texts under 50 symbols get no mutation and stay strictly periodic; 200 symbols get 4
      // draws, which may hit the same place or redraw the same symbol.
      for (std::size_t i = 0; i < n / 50; ++i) t[rng() % n] = static_cast<std::uint8_t>(sym(rng));
      break;
    }
    default: {  // runs
      std::size_t i = 0;
      while (i < n) {
        const auto c = static_cast<std::uint8_t>(sym(rng));
        // Runs are 1 to 9 long, and the test on i cuts the last one at the end of the text.
        for (std::size_t r = 1 + rng() % 9; r > 0 && i < n; --r) t[i++] = c;
      }
    }
  }
  return t;
}

TEST(SuffixArrayBytes, MatchesDivsufsortOnRandomTexts) {
  std::mt19937 rng(12345);
  const int alphabets[] = {1, 2, 3, 4, 26, 256};
  for (int round = 0; round < 300; ++round) {
    // The first 250 rounds use 2 to 201 bytes, the last 50 up to 20001, which keeps the run short
    // while still reaching larger sizes.
    const std::size_t n = 2 + rng() % (round < 250 ? 200 : 20000);
    const int alphabet = alphabets[rng() % std::size(alphabets)];
    const auto t = randomText(rng, n, alphabet, round % 3);
    std::vector<std::int32_t> want(n);
    ASSERT_EQ(divsufsort(t.data(), want.data(), static_cast<saidx_t>(n)), 0);
    ASSERT_EQ(saOfBytes(t), want) << "round " << round << " n " << n;

    std::vector<std::uint8_t> u(n), wantU(n);
    std::vector<std::int32_t> a(n), wa(n);
    const int pidx = bwt_bytes(t.data(), u.data(), a.data(), static_cast<std::int32_t>(n));
    // The expected transform comes from the reference array, not from the one under test, so an
    // error in the suffix array cannot hide here.
    const auto [bwtWant, rowWant] = bwtFromSA(t, want);
    ASSERT_EQ(pidx, rowWant) << "round " << round;
    ASSERT_EQ(u, bwtWant) << "round " << round;
    // divbwt writes the same layout: the peer agrees on the row and the symbols.
    ASSERT_EQ(divbwt(t.data(), wantU.data(), wa.data(), static_cast<saidx_t>(n)), pidx);
    ASSERT_EQ(u, wantU);
  }
}

TEST(SuffixArrayBytes, LargeTextMatchesDivsufsort) {
  std::mt19937 rng(7);
  for (int shape = 0; shape < 3; ++shape) {
    const auto t = randomText(rng, 300000, shape == 0 ? 4 : 20, shape);
    std::vector<std::int32_t> want(t.size());
    ASSERT_EQ(divsufsort(t.data(), want.data(), static_cast<saidx_t>(t.size())), 0);
    EXPECT_EQ(saOfBytes(t), want) << "shape " << shape;
  }
}

// kChosen leaves the decision to the size-based choice; the other two force one method.
constexpr detail::LmsSort kLmsSorts[] = {detail::LmsSort::kChosen, detail::LmsSort::kFirst,
                                         detail::LmsSort::kSecond};

std::vector<std::uint8_t> repeatText(std::string_view unit, std::size_t n) {
  std::vector<std::uint8_t> t(n);
  // The last copy of the unit may be cut short: "ab" over 2001 bytes ends in a single 'a'.
  for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<std::uint8_t>(unit[i % unit.size()]);
  return t;
}

// The Fibonacci word: repeats of every length, so LMS substrings repeat at every level.
std::vector<std::uint8_t> fibonacciWord(std::size_t n) {
  std::string a = "a", b = "ab";
  while (b.size() < n) {
    // Each word is the previous one followed by the one before it: "a", "ab", "aba", "abaab". The
    // loop stops at the first word of at least n symbols, which is then cut to n.
    std::string next = b + a;
    a = std::move(b);
    b = std::move(next);
  }
  return bytesOf(std::string_view(b).substr(0, n));
}

// Each LMS sort, forced at every level of the recursion, and the size-based choice, on texts that
// reach the corners: no LMS position at all, one, all names equal, deep recursion, big alphabets.
TEST(SuffixArrayBytes, BothLmsSortsMatchNaiveSortAndDivsufsort) {
  std::mt19937 rng(4125);
  auto random = [&](std::size_t n, int alphabet) {
    std::vector<std::uint8_t> t(n);
    for (auto& c : t) c = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(alphabet));
    return t;
  };
  std::vector<std::uint8_t> descending(600), sawtooth(3000);
  // The fall from 255 to 0 restarts after 256 bytes, so 600 bytes hold two full descents and a
  // part of a third.
  for (std::size_t i = 0; i < descending.size(); ++i) descending[i] = static_cast<std::uint8_t>(255 - i % 256);
  for (std::size_t i = 0; i < sawtooth.size(); ++i) sawtooth[i] = static_cast<std::uint8_t>(i % 256);
  const struct {
    const char* name;
    std::vector<std::uint8_t> text;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0x61}},
      {"one zero byte", {0}},
      {"two equal", {7, 7}},
      {"two rising", {0, 0xff}},
      {"two falling", {0xff, 0}},
      {"all equal", std::vector<std::uint8_t>(1500, 'a')},
      {"all 0xff", std::vector<std::uint8_t>(777, 0xff)},
      {"all zero", std::vector<std::uint8_t>(64, 0)},
      {"descending", descending},
      {"ascending runs", sawtooth},
      {"period 2", repeatText("ab", 2001)},
      {"period 3", repeatText("abc", 1000)},
      {"period 7 with a tie", repeatText("abaabab", 1500)},
      {"fibonacci", fibonacciWord(1800)},
      {"banana", bytesOf("banana")},
      {"random bytes", random(4000, 256)},
      {"random binary", random(4000, 2)},
      {"random dna", random(3000, 4)},
      {"long fibonacci", fibonacciWord(100000)},
      {"long random binary", random(150000, 2)},
      {"long random bytes", random(150000, 256)},
      {"long period", repeatText("abracadabra", 120000)},
  };
  for (const auto& c : cases) {
    const auto n = static_cast<std::int32_t>(c.text.size());
    std::vector<std::int32_t> want;
    // The naive sort would take too long on the long repetitive texts, so divsufsort supplies the
    // reference above 4000 bytes.
    if (n <= 4000) {
      want = naiveSA(c.text);
    } else {
      want.resize(c.text.size());
      ASSERT_EQ(divsufsort(c.text.data(), want.data(), n), 0) << c.name;
    }
    // Up to 4000 bytes this sets the two references against each other, so a wrong reference is
    // noticed before it is used. Texts of zero or one byte rest on the naive sort alone.
    if (n >= 2) {
      std::vector<std::int32_t> peer(c.text.size());
      ASSERT_EQ(divsufsort(c.text.data(), peer.data(), n), 0) << c.name;
      ASSERT_EQ(peer, want) << c.name;
    }
    for (const detail::LmsSort sort : kLmsSorts) {
      // One spare entry keeps the arrays non-null for the empty text, and shows stray writes.
      std::vector<std::uint8_t> text = c.text;
      text.push_back(0);
      std::vector<std::int32_t> sa(c.text.size() + 1, -7);
      ASSERT_EQ(detail::suffix_array_bytes(text.data(), sa.data(), n, sort), 0) << c.name;
      // Entry n lies just past the part the function may write.
      EXPECT_EQ(sa.back(), -7) << c.name;
      // The spare entry has to go before the comparison, as the reference holds exactly n entries.
      sa.pop_back();
      EXPECT_EQ(sa, want) << c.name << " with LMS sort " << static_cast<int>(sort);
    }
  }
}

TEST(SuffixArrayInts, MatchesNaiveSort) {
  std::mt19937 rng(99);
  // Alphabet sizes on both sides of the 256 and 1024 bucket thresholds.
  const std::int32_t alphabets[] = {1, 2, 5, 256, 257, 300, 1024, 1025, 5000, 100000};
  for (int round = 0; round < 200; ++round) {
    const std::int32_t k = alphabets[rng() % std::size(alphabets)];
    const std::size_t n = 2 + rng() % 1200;
    std::vector<std::int32_t> t(n);
    // Few distinct symbols drawn from the whole alphabet, so that repeats happen for big k too.
    std::vector<std::int32_t> pool(1 + rng() % 6);
    // The pool has 1 to 6 symbols from 0..k-1, and about three quarters of the text is drawn from
    // it. With k = 100000 and at most 1201 positions, uniform draws alone would hardly ever
    // repeat.
    for (auto& p : pool) p = static_cast<std::int32_t>(rng() % static_cast<unsigned>(k));
    for (auto& c : t) c = (rng() % 4 == 0) ? static_cast<std::int32_t>(rng() % static_cast<unsigned>(k)) : pool[rng() % pool.size()];
    std::vector<std::int32_t> sa(n);
    // k is the bound on the symbols, not the number of different ones in the text, so many buckets
    // stay empty for a large k.
    ASSERT_EQ(suffix_array_ints(t.data(), sa.data(), static_cast<std::int32_t>(n), k), 0);
    const auto want = naiveSA(t);
    ASSERT_EQ(sa, want) << "round " << round << " k " << k;
    for (const detail::LmsSort sort : kLmsSorts) {
      // A fresh array for each sort keeps the result of the previous one from hiding missing
      // writes.
      std::vector<std::int32_t> forced(n, -7);
      ASSERT_EQ(detail::suffix_array_ints(t.data(), forced.data(), static_cast<std::int32_t>(n), k, sort), 0);
      ASSERT_EQ(forced, want) << "round " << round << " k " << k << " LMS sort " << static_cast<int>(sort);
    }

    std::vector<std::int32_t> u(n), a(n);
    // The integer transform must follow the same row convention as the byte version, since
    // bwtFromSA serves both.
    const int pidx = bwt_ints(t.data(), u.data(), a.data(), static_cast<std::int32_t>(n), k);
    const auto [bwtWant, rowWant] = bwtFromSA(t, want);
    ASSERT_EQ(pidx, rowWant);
    ASSERT_EQ(u, bwtWant);
  }
}

}  // namespace
}  // namespace ostrim::seg::sais
