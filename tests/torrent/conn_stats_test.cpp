/*
 * Checks that traffic counters record the bytes an I/O call moved even when that call also returns
 * an error, that copying a stats object takes a snapshot, and how a counter prints. The stub
 * reader and writer return a fixed count together with an error, and a wrapper hands each count to
 * a callback that adds it to a counter.
 */
#include <gtest/gtest.h>

#include "torrent/conn_stats.h"

namespace torrent {
namespace {

struct FiveThenEOF final : io::Reader {
  io::IoResult Read(std::span<std::uint8_t> buf) override {
    std::fill_n(buf.begin(), 5, 'x');
    return {5, io::ErrEOF()};
  }
};
struct ShortWriter final : io::Writer {
  io::IoResult Write(std::span<const std::uint8_t>) override { return {3, io::ErrShortWrite()}; }
};

TEST(ConnStats, ReadsAndWritesCountWhatCameWithAnError) {
  ConnStats s;
  FiveThenEOF r;
  ShortWriter w;
  connStatsReadWriter rw(r, w, [&](std::int64_t n) { s.BytesRead.Add(n); },
                         [&](std::int64_t n) { s.BytesWritten.Add(n); });
  std::uint8_t buf[16];
  const auto got = rw.Read(buf);
  EXPECT_EQ(got.n, 5u);
  EXPECT_EQ(got.err, io::ErrEOF());
  const auto put = rw.Write(buf);
  EXPECT_EQ(put.n, 3u);
  EXPECT_EQ(put.err, io::ErrShortWrite());
  EXPECT_EQ(s.BytesRead.Int64(), 5);
  EXPECT_EQ(s.BytesWritten.Int64(), 3);
}

TEST(ConnStats, CopyIsIndependent) {
  ConnStats s;
  std::int64_t i = 1;
  // Visiting order becomes the value, so the first counter holds 1 and the thirteenth 13; a new or
  // reordered counter changes the numbers expected below.
  s.forEach([&](std::string_view, const Count& c) { const_cast<Count&>(c).Add(i++); });
  const ConnStats c = s.Copy();
  std::vector<std::int64_t> values;
  c.forEach([&](std::string_view, const Count& x) { values.push_back(x.Int64()); });
  EXPECT_EQ(values, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  s.BytesRead.Add(100);
  s.receivedChunk(7);
  EXPECT_EQ(c.BytesRead.Int64(), 3);
  // It held 8, and one chunk adds 1; BytesReadData held 4, and the chunk's 7 bytes make it 11.
  EXPECT_EQ(s.ChunksRead.Int64(), 9);
  EXPECT_EQ(s.BytesReadData.Int64(), 11);
}

TEST(Count, TextAndJson) {
  Count c;
  c.Add(-3);
  EXPECT_EQ(c.String(), "-3");
  EXPECT_EQ(c.MarshalJSON(), "-3");
}

}  // namespace
}  // namespace torrent
