/*
 * Checks the bounds and error handling that Piece puts between its callers and a storage back end.
 * Scripted keeps its bytes in one string, and its flags make reads short, empty or over-counted.
 * Fixture joins it to a 10-byte torrent of 4-byte pieces, so pieces 0 and 1 hold 4 bytes and piece
 * 2 holds 2. A test sets the script, calls through Piece, then checks the result and what reached
 * the back end. Breaches of the contract end the process with code 2, so those run as death tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "torrent/storage/storage.h"

namespace torrent::storage {
namespace {

// A piece back end whose reads are scripted.
class Scripted final : public PieceImpl {
 public:
  std::string data;
  std::size_t maxRead = SIZE_MAX;  // cut reads short, reporting the end
  bool lieAboutCount = false;
  bool zeroWithoutError = false;
  int notCompleteCalls = 0;
  // Recorded before the offset is checked, so even a write refused here proves that Piece passed
  // it on.
  std::vector<std::int64_t> writeOffsets;

  storage::Completion Completion() override { return {}; }
  Error MarkComplete() override { return {}; }
  Error MarkNotComplete() override {
    ++notCompleteCalls;
    return {};
  }
  io::IoResult ReadAt(std::span<std::uint8_t> buf, std::int64_t off) override {
    if (zeroWithoutError) return {0, {}};
    if (lieAboutCount) return {buf.size() + 1, {}};
    // Clamped to zero, since the unsigned subtraction would wrap for an offset past the end.
    const std::size_t avail = data.size() > static_cast<std::size_t>(off) ? data.size() - static_cast<std::size_t>(off) : 0;
    const std::size_t n = std::min({buf.size(), avail, maxRead});
    std::memcpy(buf.data(), data.data() + off, n);
    return {n, n < buf.size() ? io::ErrEOF() : Error()};
  }
  io::IoResult WriteAt(std::span<const std::uint8_t> buf, std::int64_t off) override {
    writeOffsets.push_back(off);
    if (off < 0) return {0, ErrInvalid()};
    if (data.size() < off + buf.size()) data.resize(off + buf.size());
    if (!buf.empty()) std::memcpy(data.data() + off, buf.data(), buf.size());
    return {buf.size(), {}};
  }
};

struct Fixture {
  metainfo::Info info;
  std::shared_ptr<Scripted> impl = std::make_shared<Scripted>();
  Fixture() {
    info.Length = 10;
    info.PieceLength = 4;
    // Three 20-byte hashes, one for each piece of 4, 4 and 2 bytes.
    info.Pieces.resize(60);
  }
  Piece piece(int i) { return Piece(impl, info.Piece(i)); }
};

TEST(Piece, ReadsAreBoundedToThePiece) {
  Fixture f;
  f.impl->data = "0123456789";
  std::vector<std::uint8_t> buf(4);
  Piece last = f.piece(2);
  // The back end still has 8 bytes from offset 2, so this end comes from the piece's length of 2.
  EXPECT_EQ(last.ReadAt(buf, 2).err, io::ErrEOF());
  io::IoResult inside = last.ReadAt(buf, 0);
  EXPECT_EQ(inside.n, 2u);
  EXPECT_EQ(last.ReadAt(buf, -1).err.message(), "invalid argument");
  EXPECT_EQ(last.ReadAt(std::span<std::uint8_t>(), 1).n, 0u);
}

TEST(Piece, ShortStoredDataMarksNotComplete) {
  Fixture f;
  f.impl->data = "0123456789";
  f.impl->maxRead = 1;
  std::vector<std::uint8_t> buf(4);
  io::IoResult r = f.piece(0).ReadAt(buf, 0);
  EXPECT_EQ(r.n, 1u);
  EXPECT_EQ(r.err, io::ErrEOF());
  EXPECT_EQ(f.impl->notCompleteCalls, 1);
}

TEST(Piece, WriteToCopiesTheWholePiece) {
  Fixture f;
  f.impl->data = "89";  // back ends see piece-relative offsets
  std::vector<std::uint8_t> out;
  io::VectorWriter w(out);
  const io::CopyResult c = f.piece(2).WriteTo(w);
  EXPECT_FALSE(c.err);
  EXPECT_EQ(std::string(out.begin(), out.end()), "89");
  f.impl->data = "01";
  out.clear();
  EXPECT_EQ(f.piece(1).WriteTo(w).err, io::ErrEOF());
}

TEST(PieceDeathTest, ContractBreachesStop) {
  Fixture f;
  std::vector<std::uint8_t> buf(4);
  EXPECT_EXIT(f.piece(2).WriteAt(buf, 0), testing::ExitedWithCode(2), "write overflows piece");
  f.impl->zeroWithoutError = true;
  EXPECT_EXIT(f.piece(0).ReadAt(buf, 0), testing::ExitedWithCode(2), "never finish");
  // ReadAt tests this flag first, so it must be off for lieAboutCount to take effect.
  f.impl->zeroWithoutError = false;
  f.impl->lieAboutCount = true;
  EXPECT_EXIT(f.piece(0).ReadAt(buf, 0), testing::ExitedWithCode(2), "more bytes");
}

// The bound is checked without forming offset + length, which could wrap around and let a write
// far past the piece through.
TEST(PieceDeathTest, WriteBoundsHoldNearTheIntegerLimits) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t off;
    std::size_t size;
    bool stops;
  };
  // A write may end at 2 at the latest: -1 with 3 bytes ends at 2 and passes, -1 with 4 ends at 3
  // and stops. An empty write passes at 2 but not at 3.
  const Case cases[] = {
      {0, 2, false},       {1, 1, false},       {2, 0, false},    {2, 1, true},
      {3, 0, true},        {kMax - 1, 4, true}, {kMax, 1, true},  {kMax, 0, true},
      {kMin, 4, false},    {-1, 3, false},      {-1, 4, true},
  };
  for (const Case& c : cases) {
    Fixture f;  // the last piece: 2 bytes
    std::vector<std::uint8_t> buf(c.size, 'x');
    if (c.stops) {
      EXPECT_EXIT(f.piece(2).WriteAt(buf, c.off), testing::ExitedWithCode(2),
                  "write overflows piece")
          << c.off << "+" << c.size;
    } else {
      const io::IoResult w = f.piece(2).WriteAt(buf, c.off);
      // Negative offsets that pass the bound reach the back end unchanged, and it is the back end
      // that refuses them.
      EXPECT_EQ(f.impl->writeOffsets, std::vector<std::int64_t>{c.off}) << c.off << "+" << c.size;
      if (c.off < 0) EXPECT_EQ(w.err, ErrInvalid());
      else EXPECT_EQ(w.n, c.size);
    }
  }
}

}  // namespace
}  // namespace torrent::storage
