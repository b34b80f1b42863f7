#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../metainfo/temp_dir.h"
#include "torrent/storage/file.h"
#include "torrent/storage/memory.h"

namespace torrent::storage {
namespace {

namespace fs = std::filesystem;
using torrent::testing::TempDir;

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

metainfo::Info twoFiles() {
  metainfo::Info info;
  info.Name = "t";
  info.PieceLength = 4;
  info.Files = {{3, {"a"}, {}}, {0, {"sub", "empty"}, {}}, {7, {"sub", "b"}, {}}};
  info.Pieces.resize(60);
  return info;
}

void writeAll(Torrent& t, const metainfo::Info& info, std::string_view data) {
  for (int i = 0; i < info.NumPieces(); ++i) {
    const metainfo::Piece mp = info.Piece(i);
    Piece p = t.Piece(mp);
    const io::IoResult w = p.WriteAt(bytes(data.substr(static_cast<std::size_t>(mp.Offset()),
                                                       static_cast<std::size_t>(mp.Length()))), 0);
    ASSERT_FALSE(w.err) << w.err.message();
  }
}

std::string readAll(Torrent& t, const metainfo::Info& info) {
  std::string out;
  for (int i = 0; i < info.NumPieces(); ++i) {
    Piece p = t.Piece(info.Piece(i));
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(info.Piece(i).Length()));
    const io::IoResult r = p.ReadAt(buf, 0);
    out.append(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r.n));
  }
  return out;
}

TEST(Completion, UnknownUntilSet) {
  auto pc = NewMapPieceCompletion();
  const PieceKey key{infohash::HashBytes(std::string_view("x")), 3};
  EXPECT_FALSE(pc->Get(key).Ok);
  ASSERT_FALSE(pc->Set(key, false));
  EXPECT_TRUE(pc->Get(key).Ok);
  EXPECT_FALSE(pc->Get(key).Complete);
  ASSERT_FALSE(pc->Set(key, true));
  EXPECT_TRUE(pc->Get(key).Complete);
}

TEST(MemoryStorage, RoundTripAndCompletion) {
  const metainfo::Info info = twoFiles();
  Client c(NewMemory());
  auto t = c.OpenTorrent(&info, infohash::T{});
  ASSERT_TRUE(t);
  writeAll(*t, info, "abcdefghij");
  EXPECT_EQ(readAll(*t, info), "abcdefghij");
  Piece p = t->Piece(info.Piece(1));
  EXPECT_FALSE(p.Completion().Ok);
  ASSERT_FALSE(p.MarkComplete());
  EXPECT_TRUE(p.Completion().Complete);
}

TEST(FileStorage, WritesFilesUnderTheDirectory) {
  TempDir dir;
  const metainfo::Info info = twoFiles();
  Client c(NewFile(dir.path()));
  auto t = c.OpenTorrent(&info, infohash::T{});
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_TRUE(fs::exists(dir.path() + "/t/sub/empty"));

  // Nothing written yet: the read ends early and the piece is marked not complete.
  Piece first = t->Piece(info.Piece(0));
  std::vector<std::uint8_t> buf(4);
  EXPECT_EQ(first.ReadAt(buf, 0).err, io::ErrEOF());
  EXPECT_TRUE(first.Completion().Ok);
  EXPECT_FALSE(first.Completion().Complete);

  writeAll(*t, info, "abcdefghij");
  EXPECT_EQ(readFile(dir.path() + "/t/a"), "abc");
  EXPECT_EQ(readFile(dir.path() + "/t/sub/b"), "defghij");
  EXPECT_EQ(readAll(*t, info), "abcdefghij");
}

TEST(FileStorage, SingleFile) {
  TempDir dir;
  metainfo::Info info;
  info.Name = "one.bin";
  info.Length = 6;
  info.PieceLength = 4;
  info.Pieces.resize(40);
  Client c(NewFile(dir.path()));
  auto t = c.OpenTorrent(&info, infohash::T{});
  ASSERT_TRUE(t);
  writeAll(*t, info, "012345");
  EXPECT_EQ(readFile(dir.path() + "/one.bin"), "012345");
}

TEST(FileStorage, RefusesPathsThatEscape) {
  TempDir dir;
  const std::string base = dir.path() + "/data";
  fs::create_directories(base);
  struct Case {
    std::string name;
    std::vector<std::string> path;
  };
  const std::vector<Case> cases{
      {"t", {"..", "evil"}}, {"t", {"/etc", "passwd"}}, {"t", {"a/../../evil"}},
      {"t", {"", "x"}},      {"t", {".", "x"}},         {"..", {"evil"}},
      {"", {"x"}},           {"t", {}},                  {"t", {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) {
    metainfo::Info info;
    info.Name = c.name;
    info.PieceLength = 4;
    info.Files = {{4, c.path, {}}};
    info.Pieces.resize(20);
    Client client(NewFile(base));
    auto t = client.OpenTorrent(&info, infohash::T{});
    EXPECT_FALSE(t) << c.name;
  }
  metainfo::Info single;
  single.Name = "../evil";
  single.Length = 4;
  single.PieceLength = 4;
  single.Pieces.resize(20);
  Client client(NewFile(base));
  auto t = client.OpenTorrent(&single, infohash::T{});
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message(), "invalid file path component \"../evil\"");
  // Nothing appeared next to the data directory.
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace torrent::storage
