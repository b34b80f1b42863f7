#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "seg/sais/sais.h"

namespace ostrim::seg::sais {
namespace {

struct Cells {
  std::vector<std::uint8_t> bytes;  // flag, symbol per cell
  std::int32_t n() const { return static_cast<std::int32_t>(bytes.size() / 2); }
};

Cells cellsOf(std::initializer_list<std::pair<int, char>> cells) {
  Cells c;
  for (auto [flag, sym] : cells) {
    c.bytes.push_back(static_cast<std::uint8_t>(flag));
    c.bytes.push_back(static_cast<std::uint8_t>(sym));
  }
  return c;
}

std::vector<std::int32_t> saOf(const Cells& c) {
  std::vector<std::int32_t> sa(c.bytes.size());
  EXPECT_EQ(suffix_array_bytes(c.bytes.data(), sa.data(), static_cast<std::int32_t>(sa.size())), 0);
  return sa;
}

struct Out {
  int rc;
  std::vector<std::int32_t> lcp, ftr, inv;
};

Out run(const Cells& c, const std::vector<std::int32_t>& sa) {
  const std::int32_t n = c.n();
  Out o{0, std::vector<std::int32_t>(n, -9), std::vector<std::int32_t>(n, -9),
        std::vector<std::int32_t>(n, -9)};
  o.rc = lcp_from_sa(c.bytes.data(), sa.data(), o.lcp.data(), o.ftr.data(), o.inv.data(),
                     static_cast<std::int32_t>(sa.size()), n);
  return o;
}

// Shared leading cells, a zero flag on either side ending the count.
std::int32_t naiveCellLcp(const Cells& c, std::int32_t a, std::int32_t b) {
  std::int32_t k = 0;
  const std::int32_t n = c.n();
  while (a + k < n && b + k < n && c.bytes[2 * (a + k)] != 0 && c.bytes[2 * (b + k)] != 0 &&
         c.bytes[2 * (a + k) + 1] == c.bytes[2 * (b + k) + 1]) {
    ++k;
  }
  return k;
}

TEST(LcpFromSA, TwoEqualCells) {
  const Cells c = cellsOf({{1, 'x'}, {1, 'x'}});
  const Out o = run(c, saOf(c));
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.ftr, (std::vector<std::int32_t>{1, 0}));
  EXPECT_EQ(o.inv, (std::vector<std::int32_t>{1, 0}));
  EXPECT_EQ(o.lcp[0], 1);
  EXPECT_EQ(o.lcp[1], -9);  // the last in order has no successor
}

TEST(LcpFromSA, ZeroFlagStopsTheCount) {
  // Cells 0..1 and 3..4 agree in symbol bytes; cell 4's flag is zero.
  const Cells c = cellsOf({{1, 'a'}, {1, 'b'}, {1, 'z'}, {1, 'a'}, {0, 'b'}});
  const Out o = run(c, saOf(c));
  ASSERT_EQ(o.rc, 0);
  const std::int32_t r = std::min(o.inv[0], o.inv[3]);
  ASSERT_EQ(std::abs(o.inv[0] - o.inv[3]), 1);
  EXPECT_EQ(o.lcp[r], 1);
}

TEST(LcpFromSA, MatchesNaiveOnRandomCells) {
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    Cells c;
    const std::int32_t n = 1 + static_cast<std::int32_t>(rng() % 400);
    const int alphabet = 1 + static_cast<int>(rng() % 4);
    for (std::int32_t i = 0; i < n; ++i) {
      c.bytes.push_back(rng() % 8 == 0 ? 0 : 1);
      c.bytes.push_back(static_cast<std::uint8_t>('a' + rng() % alphabet));
    }
    const Out o = run(c, saOf(c));
    ASSERT_EQ(o.rc, 0);
    for (std::int32_t r = 0; r < n; ++r) ASSERT_EQ(o.inv[o.ftr[r]], r);
    for (std::int32_t r = 0; r + 1 < n; ++r) {
      ASSERT_EQ(o.lcp[r], naiveCellLcp(c, o.ftr[r], o.ftr[r + 1])) << "round " << round << " r " << r;
    }
  }
}

TEST(LcpFromSA, EmptyText) {
  EXPECT_EQ(lcp_from_sa(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);
}

// Entries are used as indexes into FTR and INV: a suffix array that does not describe the text
// is refused instead of being followed out of bounds.
TEST(LcpFromSA, InconsistentSuffixArraysAreRefused) {
  const Cells c = cellsOf({{1, 'a'}, {1, 'b'}, {1, 'a'}});  // 6 bytes
  const std::vector<std::vector<std::int32_t>> bad{
      {0, 2, 4, 6},           // a position past the text
      {0, 2, -2, 1},          // a negative position
      {0, 2, 1},              // a cell missing
      {0, 2, 2, 1},           // a cell twice, another missing
      {0, 2, 4, 0},           // more cell-aligned entries than cells
      {0, 1, 2, 3, 4, 5, 8},  // out of range behind valid entries
  };
  for (const auto& sa : bad) {
    EXPECT_EQ(run(c, sa).rc, kErrArgument) << ::testing::PrintToString(sa);
  }
  const std::vector<std::int32_t> stray{0};
  EXPECT_EQ(lcp_from_sa(nullptr, stray.data(), nullptr, nullptr, nullptr, 1, 0), kErrArgument);
  std::int32_t lcp[3], ftr[3], inv[3];
  const std::vector<std::int32_t> good{0, 1, 2, 3, 4, 5};
  EXPECT_EQ(lcp_from_sa(c.bytes.data(), good.data(), lcp, ftr, inv, -1, 3), kErrArgument);
  EXPECT_EQ(lcp_from_sa(c.bytes.data(), nullptr, lcp, ftr, inv, 6, 3), kErrArgument);
  EXPECT_EQ(lcp_from_sa(nullptr, good.data(), lcp, ftr, inv, 6, 3), kErrArgument);
}

}  // namespace
}  // namespace ostrim::seg::sais
