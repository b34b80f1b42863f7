/*
 * Tests the memory and file storage through the same steps: describe a torrent, open it with a
 * client, write and read it piece by piece, then look at the files on disk. Small infos with
 * hand-picked lengths make pieces cross file boundaries, so the expected file contents can be
 * worked out by hand. The piece hashes are left as zeros, since these tests never verify data
 * against them. The later tests cover the bound on open files and the refusal of bad paths,
 * symbolic links, offsets that do not fit and files that are not regular.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <limits>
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

// A view without a copy: the text must outlive the use of the span. A temporary string in the
// call's argument lasts until the end of the full expression, which is enough for a write.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The lengths 3, 0 and 7 make 10 bytes, thus pieces of 4, 4 and 2 bytes and 3 hashes of 20 bytes.
// Piece 0 holds all of "a" and the first byte of "sub/b"; the empty file belongs to no piece's
// data.
metainfo::Info twoFiles() {
  metainfo::Info info;
  info.Name = "t";
  info.PieceLength = 4;
  info.Files = {{3, {"a"}, {}}, {0, {"sub", "empty"}, {}}, {7, {"sub", "b"}, {}}};
  info.Pieces.resize(60);
  return info;
}

// Returns void because ASSERT needs it. A failed write ends only this helper, and the calling test
// goes on with the failure recorded.
void writeAll(Torrent& t, const metainfo::Info& info, std::string_view data) {
  for (int i = 0; i < info.NumPieces(); ++i) {
    const metainfo::Piece mp = info.Piece(i);
    Piece p = t.Piece(mp);
    const io::IoResult w = p.WriteAt(bytes(data.substr(static_cast<std::size_t>(mp.Offset()),
                                                       static_cast<std::size_t>(mp.Length()))), 0);
    ASSERT_FALSE(w.err) << w.err.message();
  }
}

// Appends only the bytes each read delivered and ignores errors, so a short read gives a shorter
// string and fails the caller's comparison.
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

// Ok tells whether anything is known about a piece, Complete what is known. A piece set to false
// is therefore known and not complete, unlike one never set. Set returns an error, so ASSERT_FALSE
// means it succeeded.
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
  // Writing alone settles nothing here: completion stays unknown until the piece is marked.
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
  // No piece write would ever reach a file of length zero, so it must exist as soon as the torrent
  // is opened.
  EXPECT_TRUE(fs::exists(dir.path() + "/t/sub/empty"));

  // Nothing written yet: the read ends early and the piece is marked not complete.
  Piece first = t->Piece(info.Piece(0));
  std::vector<std::uint8_t> buf(4);
  EXPECT_EQ(first.ReadAt(buf, 0).err, io::ErrEOF());
  EXPECT_TRUE(first.Completion().Ok);
  EXPECT_FALSE(first.Completion().Complete);

  writeAll(*t, info, "abcdefghij");
  // Piece 0 is "abcd" and is split: "abc" ends file "a" and "d" begins "sub/b".
  EXPECT_EQ(readFile(dir.path() + "/t/a"), "abc");
  EXPECT_EQ(readFile(dir.path() + "/t/sub/b"), "defghij");
  EXPECT_EQ(readAll(*t, info), "abcdefghij");
}

// Descriptors of this process open on files below dir.
std::size_t openFilesBelow(const std::string& dir) {
  std::size_t n = 0;
  // Lists the process's descriptors as links, which needs Linux's /proc. Links that cannot be read
  // are skipped.
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(e.path(), ec);
    // The added slash keeps out a sibling whose name merely begins with the name of dir.
    if (!ec && target.string().starts_with(dir + "/")) ++n;
  }
  return n;
}

// There are 40 files of 100 bytes and pieces of 100, so piece i is exactly file i and each piece
// access needs another file. The exact counts below hold only while MaxOpenFiles is no more than
// 40.
TEST(FileStorage, FilesStayOpenUpToABoundUntilClosed) {
  TempDir dir;
  metainfo::Info info;
  info.Name = "many";
  info.PieceLength = 100;
  std::string data;
  for (int i = 0; i < 40; ++i) {
    info.Files.push_back({100, {"f" + std::to_string(i)}, {}});
    data += std::string(100, static_cast<char>('A' + i % 26));
  }
  info.Pieces.resize(40 * 20);
  Client c(NewFile(dir.path()));
  auto t = c.OpenTorrent(&info, infohash::T{});
  ASSERT_TRUE(t);
  // The second round writes files that were closed to keep the bound; they have to be opened again
  // without the count growing.
  for (int round = 0; round < 2; ++round) {
    writeAll(*t, info, data);
    EXPECT_EQ(openFilesBelow(dir.path()), MaxOpenFiles);
  }
  // Files written are not read through: those read are held apart, as many again.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(readAll(*t, info), data);
    EXPECT_EQ(openFilesBelow(dir.path()), 2 * MaxOpenFiles);
  }
  // Writes reach the files kept open for reading.
  Piece last = t->Piece(info.Piece(39));
  // File 39 was the last one read, so it is among those held for reading. Its new bytes, from
  // offset 3900 on, must show up through that handle.
  ASSERT_FALSE(last.WriteAt(bytes(std::string(100, 'z')), 0).err);
  EXPECT_EQ(readAll(*t, info).substr(3900), std::string(100, 'z'));
  // Close is a callable that may be unset, so its presence is asserted before the call.
  ASSERT_TRUE(t->impl.Close);
  ASSERT_FALSE(t->impl.Close());
  EXPECT_EQ(openFilesBelow(dir.path()), 0u);
  // Serving takes no storage lock: a read that ends after the close is answered, and keeps
  // nothing open; so does a write.
  EXPECT_EQ(readAll(*t, info).substr(0, 100), data.substr(0, 100));
  ASSERT_FALSE(last.WriteAt(bytes(std::string(100, 'y')), 0).err);
  EXPECT_EQ(readFile(dir.path() + "/many/f39"), std::string(100, 'y'));
  EXPECT_EQ(openFilesBelow(dir.path()), 0u);
}

// Without a file list the torrent's name is the file itself, directly in the data directory and
// not in a folder of that name. Six bytes make pieces of 4 and 2, hence 40 bytes of hashes.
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

// libtorrent's torrents pad files to piece boundaries with zeros, and name two pads of one length
// alike.
TEST(FileStorage, PaddingFilesOfOneLengthShareTheirFile) {
  TempDir dir;
  metainfo::Info info;
  info.Name = "t";
  info.PieceLength = 4;
  info.Files = {{3, {"a"}, {}}, {1, {".pad", "1"}, {}}, {3, {"b"}, {}}, {1, {".pad", "1"}, {}}, {2, {"c"}, {}}};
  info.Pieces.resize(60);
  Client c(NewFile(dir.path()));
  auto t = c.OpenTorrent(&info, infohash::T{});
  ASSERT_TRUE(t) << t.error().message();
  // The length is given because the text contains zero bytes; built from the literal alone, the
  // string would end after "abc". The pieces are "abc" and "def", each with its pad, and "gh".
  const std::string data("abc\0def\0gh", 10);
  writeAll(*t, info, data);
  EXPECT_EQ(readAll(*t, info), data);
  // Both pads were written at the start of the one shared file, so it holds a single zero byte and
  // not two.
  EXPECT_EQ(readFile(dir.path() + "/t/.pad/1"), std::string(1, '\0'));
}

TEST(FileStorage, RefusesPathsThatEscapeOrCollide) {
  TempDir dir;
  // The data directory lies one level down, so a path that climbs out with ".." would land in the
  // temporary directory, where the count at the end finds it.
  const std::string base = dir.path() + "/data";
  fs::create_directories(base);
  struct Case {
    std::string name;
    std::vector<std::vector<std::string>> paths;
    std::string want;  // the error text, when it matters
  };
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  // An empty want checks only that opening fails. The cases cover components that climb, are
  // absolute, empty or contain a separator or zero byte, and paths that are equal or use a file as
  // a directory, in either order.
  const std::vector<Case> cases{
      {"t", {{"..", "evil"}}, "invalid file path component \"..\""},
      {"t", {{"/etc", "passwd"}}, ""},
      {"t", {{"a/../../evil"}}, ""},
      {"t", {{"", "x"}}, ""},
      {"t", {{".", "x"}}, ""},
      {"..", {{"evil"}}, ""},
      {"", {{"x"}}, ""},
      {"t", {{}}, "empty file path"},
      {"t", {{std::string("a\0b", 3)}}, ""},
      {"t", {{"a"}, {"a"}}, "file path \"t/a\" collides with another file of the torrent"},
      {"t", {{"a"}, {"a", "b"}}, "file path \"t/a\" collides with another file of the torrent"},
      {"t", {{"d", "x"}, {"d"}}, "file path \"t/d\" collides with another file of the torrent"},
      // Shared only by padding files named for their length (these are 4 bytes long).
      {"t", {{".pad", "5"}, {".pad", "5"}}, "file path \"t/.pad/5\" collides with another file of the torrent"},
      {"t", {{".pad", "4"}, {".pad", "4", "x"}}, "file path \"t/.pad/4\" collides with another file of the torrent"},
      {"t", {{".pad", "4"}, {"a"}, {"a"}}, "file path \"t/a\" collides with another file of the torrent"},
  };
  for (const Case& c : cases) {
    metainfo::Info info;
    info.Name = c.name;
    info.PieceLength = 4;
    // Files of 4 bytes match the piece length, giving one piece per path. This length also decides
    // which pad names may be shared: ".pad/4" fits it and ".pad/5" does not.
    for (const auto& path : c.paths) info.Files.push_back({4, path, {}});
    info.Pieces.resize(20 * c.paths.size());
    Client client(NewFile(base));
    auto t = client.OpenTorrent(&info, infohash::T{});
    ASSERT_FALSE(t) << c.name;
    if (!c.want.empty()) {
      EXPECT_EQ(t.error().message(), c.want);
    }
  }
  metainfo::Info single;
  // A single file's name takes the place of a path and must pass the same component check.
  single.Name = "../evil";
  single.Length = 4;
  single.PieceLength = 4;
  single.Pieces.resize(20);
  Client client(NewFile(base));
  auto t = client.OpenTorrent(&single, infohash::T{});
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message(), "invalid file path component \"../evil\"");

  // Lengths whose sum does not fit are refused before any offset is computed from them.
  metainfo::Info overflow;
  overflow.Name = "t";
  overflow.PieceLength = 4;
  // Each length fits in 64 bits by itself, but their sum does not.
  overflow.Files = {{huge, {"a"}, {}}, {huge, {"b"}, {}}};
  auto big = client.OpenTorrent(&overflow, infohash::T{});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "total length too large");

  // Nothing appeared next to the data directory.
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

// Links already present in the data directory, pointing elsewhere, are neither written through
// nor read through (what is read would be uploaded to peers).
TEST(FileStorage, DoesNotFollowSymbolicLinksBelowTheDataDirectory) {
  TempDir dir;
  const std::string base = dir.path() + "/data";
  const std::string outside = dir.path() + "/outside";
  fs::create_directories(base + "/t");
  fs::create_directories(outside);
  std::ofstream(outside + "/secret") << "SECRETDATA";
  // One link stands for a directory on the way to a file, the other for a file itself; the two
  // accesses below meet one each.
  fs::create_directory_symlink(outside, base + "/t/sub");
  fs::create_symlink(outside + "/secret", base + "/t/a");

  const metainfo::Info info = twoFiles();  // t/a, t/sub/empty, t/sub/b
  Client c(NewFile(base));
  auto t = c.OpenTorrent(&info, infohash::T{});
  // Opening succeeds although "sub/empty" lies behind a link. The listing at the end shows that
  // the empty file was not created on the other side.
  ASSERT_TRUE(t) << t.error().message();

  std::vector<std::uint8_t> buf(4);
  const io::IoResult r = t->Piece(info.Piece(0)).ReadAt(buf, 0);
  EXPECT_EQ(r.n, 0u);
  ASSERT_TRUE(r.err);
  EXPECT_NE(r.err.message().find("symbolic link"), std::string::npos) << r.err.message();

  // Piece 1 covers bytes 4 to 7, all inside "sub/b", so the write meets the linked directory and
  // not the linked file.
  const io::IoResult w = t->Piece(info.Piece(1)).WriteAt(bytes("defg"), 0);
  ASSERT_TRUE(w.err);
  EXPECT_NE(w.err.message().find("symbolic link"), std::string::npos) << w.err.message();

  EXPECT_EQ(readFile(outside + "/secret"), "SECRETDATA");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(outside)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"secret"});
}

// Offsets from an info that was never validated may not fit: refused, not wrapped.
TEST(FileStorage, OffsetsThatDoNotFitAreRefused) {
  TempDir dir;
  metainfo::Info info;
  info.Name = "t";
  info.Length = 10;
  // Piece 1 starts at 2^62, which fits in a signed 64-bit offset, and piece 2 at 2^63, which does
  // not. For piece 1 it is adding the offset within the piece that exceeds the range.
  info.PieceLength = std::int64_t{1} << 62;
  info.Pieces.resize(60);
  Client c(NewFile(dir.path()));
  auto t = c.OpenTorrent(&info, infohash::T{});
  ASSERT_TRUE(t);
  std::vector<std::uint8_t> buf(4);
  for (int piece : {1, 2}) {
    // Goes to the implementation's own piece and not through the wrapper used elsewhere, so the
    // backend itself has to refuse these offsets.
    const auto impl = t->impl.Piece(info.Piece(piece));
    EXPECT_EQ(impl->ReadAt(buf, std::numeric_limits<std::int64_t>::max() - 2).err, ErrInvalid());
    EXPECT_EQ(impl->WriteAt(bytes("abcd"), std::numeric_limits<std::int64_t>::max() - 2).err,
              ErrInvalid());
  }
}

// A FIFO where a file should be would block a reader forever.
TEST(FileStorage, RefusesFilesThatAreNotRegular) {
  TempDir dir;
  metainfo::Info info;
  info.Name = "fifo";
  info.Length = 4;
  info.PieceLength = 4;
  info.Pieces.resize(20);
  // The FIFO is in place before the torrent is opened. Opening still succeeds, and the refusal
  // comes with the first read or write.
  ASSERT_EQ(::mkfifo((dir.path() + "/fifo").c_str(), 0644), 0);
  Client c(NewFile(dir.path()));
  auto t = c.OpenTorrent(&info, infohash::T{});
  ASSERT_TRUE(t);
  std::vector<std::uint8_t> buf(4);
  const io::IoResult r = t->Piece(info.Piece(0)).ReadAt(buf, 0);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.message(), "open " + dir.path() + "/fifo: not a regular file");
  EXPECT_TRUE(t->Piece(info.Piece(0)).WriteAt(bytes("abcd"), 0).err);
}

}  // namespace
}  // namespace torrent::storage
