#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "../metainfo/temp_dir.h"
#include "torrent/storage/completion.h"
#include "torrent/storage/file.h"

namespace torrent::storage {
namespace {

namespace fs = std::filesystem;
using torrent::testing::TempDir;

const infohash::T ihA = infohash::HashBytes(std::string_view("a"));
const infohash::T ihB = infohash::HashBytes(std::string_view("b"));

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << s;
}

// The marks a fresh store over dir reports for pieces [0, n): 'C' complete, 'I' incomplete,
// '?' unknown.
std::string marks(const std::string& dir, const infohash::T& ih, int n) {
  auto pc = NewFilePieceCompletion(dir);
  std::string out;
  for (int i = 0; i < n; ++i) {
    const Completion c = pc->Get({ih, i});
    out += !c.Ok ? '?' : c.Complete ? 'C' : 'I';
  }
  return out;
}

TEST(FileCompletion, KeptAcrossReopenLastMarkHolds) {
  TempDir dir;
  {
    auto pc = NewFilePieceCompletion(dir.path());
    EXPECT_FALSE(pc->Get({ihA, 0}).Ok);
    ASSERT_FALSE(pc->Set({ihA, 0}, true));
    ASSERT_FALSE(pc->Set({ihA, 2}, true));
    ASSERT_FALSE(pc->Set({ihA, 2}, false));
    ASSERT_FALSE(pc->Set({ihA, 3}, false));
    ASSERT_FALSE(pc->Set({ihA, 3}, true));
    ASSERT_FALSE(pc->Set({ihB, 1}, true));
    EXPECT_TRUE(pc->Get({ihA, 0}).Complete);
  }
  EXPECT_EQ(marks(dir.path(), ihA, 5), "C?IC?");
  EXPECT_EQ(marks(dir.path(), ihB, 3), "?C?");
  EXPECT_TRUE(fs::exists(fs::path(dir.path()) / CompletionFileName(ihA)));
}

TEST(FileCompletion, NothingWrittenUntilMarked) {
  TempDir dir;
  const std::string sub = (fs::path(dir.path()) / "not-yet").string();
  auto pc = NewFilePieceCompletion(sub);
  EXPECT_FALSE(pc->Get({ihA, 0}).Ok);
  EXPECT_FALSE(fs::exists(sub));
  ASSERT_FALSE(pc->Set({ihA, 0}, true));
  EXPECT_EQ(marks(sub, ihA, 1), "C");
}

// A kill mid-append leaves part of the last record: the records before it hold, the partial one
// is dropped, and appends go on from the last whole record.
TEST(FileCompletion, TornLastRecordIsDropped) {
  for (int cut = 1; cut < 8; ++cut) {
    SCOPED_TRACE(cut);
    TempDir dir;
    const fs::path file = fs::path(dir.path()) / CompletionFileName(ihA);
    {
      auto pc = NewFilePieceCompletion(dir.path());
      ASSERT_FALSE(pc->Set({ihA, 0}, true));
      ASSERT_FALSE(pc->Set({ihA, 1}, true));
    }
    fs::resize_file(file, fs::file_size(file) - static_cast<std::uintmax_t>(cut));
    EXPECT_EQ(marks(dir.path(), ihA, 3), "C??");
    {
      auto pc = NewFilePieceCompletion(dir.path());
      ASSERT_FALSE(pc->Set({ihA, 2}, true));
    }
    EXPECT_EQ(marks(dir.path(), ihA, 3), "C?C");
  }
}

// Damage a kill cannot cause means the file cannot be trusted at all: every piece is unknown
// (checked again), and the next mark starts a sound file.
TEST(FileCompletion, DamagedFileIsUnknown) {
  const std::vector<std::pair<const char*, std::function<void(std::string&)>>> damages = {
      {"empty", [](std::string& s) { s.clear(); }},
      {"header only part", [](std::string& s) { s.resize(10); }},
      {"magic", [](std::string& s) { s[0] ^= 1; }},
      {"info hash", [](std::string& s) { s[10] ^= 1; }},
      {"first record index", [](std::string& s) { s[32] ^= 1; }},
      {"complete bit of an incomplete mark", [](std::string& s) { s[32 + 8 + 3] ^= static_cast<char>(0x80); }},
      {"last record check", [](std::string& s) { s.back() ^= 1; }},
      {"zeros appended", [](std::string& s) { s.append(8, '\0'); }},
      {"garbage", [](std::string& s) { s.assign(64, 'x'); }},
  };
  for (const auto& [name, damage] : damages) {
    SCOPED_TRACE(name);
    TempDir dir;
    const fs::path file = fs::path(dir.path()) / CompletionFileName(ihA);
    {
      auto pc = NewFilePieceCompletion(dir.path());
      ASSERT_FALSE(pc->Set({ihA, 0}, true));
      ASSERT_FALSE(pc->Set({ihA, 1}, false));
      ASSERT_FALSE(pc->Set({ihA, 2}, true));
    }
    std::string s = readFile(file);
    damage(s);
    writeFile(file, s);
    EXPECT_EQ(marks(dir.path(), ihA, 3), "???");
    {
      auto pc = NewFilePieceCompletion(dir.path());
      ASSERT_FALSE(pc->Set({ihA, 1}, true));
    }
    EXPECT_EQ(marks(dir.path(), ihA, 3), "?C?");
  }
}

TEST(FileCompletion, AnotherTorrentsFileIsUnknown) {
  TempDir dir;
  {
    auto pc = NewFilePieceCompletion(dir.path());
    ASSERT_FALSE(pc->Set({ihA, 0}, true));
  }
  fs::copy_file(fs::path(dir.path()) / CompletionFileName(ihA), fs::path(dir.path()) / CompletionFileName(ihB));
  EXPECT_EQ(marks(dir.path(), ihB, 1), "?");
}

// Marks flipping back and forth do not grow the file without bound.
TEST(FileCompletion, StaleRecordsAreCompacted) {
  TempDir dir;
  {
    auto pc = NewFilePieceCompletion(dir.path());
    for (int round = 0; round < 20000; ++round) ASSERT_FALSE(pc->Set({ihA, round % 3}, round % 2 == 0));
  }
  EXPECT_LT(fs::file_size(fs::path(dir.path()) / CompletionFileName(ihA)), 64u * 1024);
  // The last rounds, 19997 to 19999, marked pieces 2, 0 and 1.
  EXPECT_EQ(marks(dir.path(), ihA, 4), "CII?");
}

// A process killed at any moment, while appending or while rewriting the file whole, leaves
// exactly the marks it had made up to some point. The child marks pieces 0..63 in rounds,
// complete in even rounds and incomplete in odd ones, so a prefix of its marks reads as pieces
// [0, m) in one state and [m, 64) in the other (or unknown before the first round ended).
TEST(FileCompletion, KilledWhileMarkingLeavesAPrefixOfItsMarks) {
  constexpr int pieces = 64;
  std::mt19937 rnd(44);
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(trial);
    TempDir dir;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      auto pc = NewFilePieceCompletion(dir.path());
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      for (long i = 0; std::chrono::steady_clock::now() < end; ++i) {
        if (pc->Set({ihA, static_cast<int>(i % pieces)}, i / pieces % 2 == 0)) ::_exit(1);
        if (i == pieces) (void)!::write(ready[1], "r", 1);
      }
      ::_exit(2);
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(rnd() % 20000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;

    const std::string got = marks(dir.path(), ihA, pieces);
    const std::size_t m = got.find_first_not_of(got[0]);
    const char first = got[0];
    const char rest = m == std::string::npos ? first : got[m];
    EXPECT_NE(first, '?') << got;
    if (m != std::string::npos) {
      EXPECT_EQ(got.find_first_not_of(rest, m), std::string::npos) << got;
      EXPECT_TRUE(rest == '?' ? first == 'C' : rest != first) << got;
    }
  }
}

std::size_t openDescriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// A client may hold hundreds of torrents: marking them holds no descriptor.
TEST(FileCompletion, HoldsNoDescriptor) {
  TempDir dir;
  auto pc = NewFilePieceCompletion(dir.path());
  const std::size_t before = openDescriptors();
  for (int t = 0; t < 50; ++t) {
    const infohash::T ih = infohash::HashBytes(std::to_string(t));
    ASSERT_FALSE(pc->Set({ih, 0}, true));
    ASSERT_FALSE(pc->Set({ih, 1}, true));
  }
  EXPECT_EQ(openDescriptors(), before);
}

TEST(FileCompletion, NamesOfTheFileFormAreReserved) {
  EXPECT_TRUE(IsCompletionFileName(CompletionFileName(ihA)));
  EXPECT_TRUE(IsCompletionFileName(CompletionFileName(ihA) + ".tmp"));
  EXPECT_FALSE(IsCompletionFileName("." + ihA.HexString()));
  EXPECT_FALSE(IsCompletionFileName(ihA.HexString() + ".completion"));
  EXPECT_FALSE(IsCompletionFileName("data.completion"));
}

metainfo::Info oneFile(std::string name) {
  metainfo::Info info;
  info.Name = std::move(name);
  info.PieceLength = 4;
  info.Length = 8;
  info.Pieces.resize(40);
  return info;
}

TEST(FileCompletion, FileStorageKeepsCompletionInItsDataDir) {
  TempDir dir;
  const metainfo::Info info = oneFile("f");
  {
    Client c(NewFile(dir.path()));
    auto t = c.OpenTorrent(&info, ihA);
    ASSERT_TRUE(t);
    ASSERT_FALSE(t->Piece(info.Piece(1)).MarkComplete());
  }
  Client c(NewFile(dir.path()));
  auto t = c.OpenTorrent(&info, ihA);
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->Piece(info.Piece(0)).Completion().Ok);
  EXPECT_TRUE(t->Piece(info.Piece(1)).Completion().Complete);

  const metainfo::Info clash = oneFile(CompletionFileName(ihA));
  EXPECT_FALSE(c.OpenTorrent(&clash, ihB));
}

}  // namespace
}  // namespace torrent::storage
