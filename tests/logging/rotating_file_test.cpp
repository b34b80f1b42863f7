/*
 * Exercises a size-limited log file in a fresh directory, with a clock that the test controls.
 * Each test writes through the file object, then compares the directory listing and the contents
 * of the live file and its backups. Write returns an error that is true on failure, so
 * ASSERT_FALSE around it means the write succeeded.
 */
#include "logging/rotating_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "temp_dir.h"

namespace ostrim::logging {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using Clock = std::chrono::system_clock;

// 2024-03-07 14:05:09.042 UTC.
Clock::time_point baseTime() {
  using namespace std::chrono;
  return sys_days{year{2024} / March / 7} + hours{14} + minutes{5} + seconds{9} +
         milliseconds{42};
}

class RotatingFileTest : public ::testing::Test {
 protected:
  RotatingFileOptions options(std::uint64_t maxSize = 100) {
    RotatingFileOptions o;
    o.filename = dir / "node.log";
    o.maxSizeBytes = maxSize;
    // The callback reads the member at each call, so assigning now moves the time seen by a
    // RotatingFile that already exists.
    o.now = [this] { return now; };
    return o;
  }

  TempDir dir;
  Clock::time_point now = baseTime();
};

TEST_F(RotatingFileTest, BackupNamesUseUtcTimeWithMilliseconds) {
  RotatingFile f(options());
  EXPECT_EQ(f.backupName(baseTime()), dir / "node-2024-03-07T14-05-09.042.log");
  RotatingFileOptions noExt = options();
  noExt.filename = dir / "plain";
  // Without an extension the time simply ends the name.
  EXPECT_EQ(RotatingFile(noExt).backupName(baseTime()), dir / "plain-2024-03-07T14-05-09.042");
}

TEST_F(RotatingFileTest, OpensOnFirstWriteAndAppends) {
  RotatingFile f(options());
  // Construction alone must not create the file; it appears with the first write.
  EXPECT_TRUE(dir.names().empty());
  ASSERT_FALSE(f.Write("one\n"));
  ASSERT_FALSE(f.Write("two\n"));
  EXPECT_EQ(readFile(dir / "node.log"), "one\ntwo\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "node.log").c_str(), &st), 0);
  // The mode also holds the file type, so the mask keeps just the permission bits: read and write
  // for the owner.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RotatingFileTest, RotatesWhenAWriteWouldExceedTheLimit) {
  RotatingFile f(options(100));
  const std::string a(50, 'a'), b(50, 'b'), c(1, 'c');
  ASSERT_FALSE(f.Write(a));
  ASSERT_FALSE(f.Write(b));  // exactly 100 bytes: still one file
  EXPECT_EQ(dir.names(), std::vector<std::string>{"node.log"});
  // 100 + 1 > 100, so the file is rotated before the write: the full 100 bytes become the backup
  // and the new file holds this one byte.
  ASSERT_FALSE(f.Write(c));
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{"node-2024-03-07T14-05-09.042.log", "node.log"}));
  EXPECT_EQ(readFile(dir / "node-2024-03-07T14-05-09.042.log"), a + b);
  EXPECT_EQ(readFile(dir / "node.log"), c);
}

TEST_F(RotatingFileTest, KeepsTheThreeNewestBackups) {
  RotatingFile f(options(10));
  for (int i = 0; i < 6; ++i) {
    // Each write fills a file to its 10 bytes, so every write after the first rotates. A backup is
    // named after the moment of rotation, not of its content: the file holding '4' is moved away
    // at i = 5, second 9 + 5 = 14.
    now = baseTime() + std::chrono::seconds(i);
    ASSERT_FALSE(f.Write(std::string(10, static_cast<char>('0' + i))));
  }
  // Six files' worth: five rotations, three backups kept (the newest), the live file.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{
                             "node-2024-03-07T14-05-12.042.log",
                             "node-2024-03-07T14-05-13.042.log",
                             "node-2024-03-07T14-05-14.042.log",
                             "node.log",
                         }));
  EXPECT_EQ(readFile(dir / "node-2024-03-07T14-05-14.042.log"), std::string(10, '4'));
  EXPECT_EQ(readFile(dir / "node.log"), std::string(10, '5'));
}

TEST_F(RotatingFileTest, RemovesBackupsOlderThan28DaysAndNothingElse) {
  // Backups of this file from 30 and 27 days ago, and files that only look similar.
  writeFile(dir / "node-2024-02-06T10-00-00.000.log", "old");
  // 28 days before 7 March 2024 14:05 is 8 February 14:05, as that February has 29 days. The
  // backup of 6 February is past the limit and this one is not.
  writeFile(dir / "node-2024-02-09T10-00-00.000.log", "recent");
  // Each of these three breaks one part of the backup pattern: the time, the name before it, or
  // the extension. All must survive, although two carry dates that are old enough.
  writeFile(dir / "node-notatime.log", "x");
  writeFile(dir / "other-2024-02-01T10-00-00.000.log", "x");
  writeFile(dir / "node-2024-02-01T10-00-00.000.txt", "x");
  RotatingFile f(options(10));
  ASSERT_FALSE(f.Write(std::string(10, 'a')));
  // 10 + 1 > 10 forces a rotation. The listing is read straight afterwards, so the old backup must
  // be gone by the time Write returns.
  ASSERT_FALSE(f.Write("b"));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{
                             "node-2024-02-01T10-00-00.000.txt",
                             "node-2024-02-09T10-00-00.000.log",
                             "node-2024-03-07T14-05-09.042.log",
                             "node-notatime.log",
                             "node.log",
                             "other-2024-02-01T10-00-00.000.log",
                         }));
}

TEST_F(RotatingFileTest, RefusesARecordLargerThanTheLimit) {
  RotatingFile f(options(10));
  ASSERT_FALSE(f.Write("small"));
  // 11 bytes would not fit even in an empty file, so rotation cannot help; the write is refused
  // and the live file stays as it was.
  const ostrim::Error err = f.Write(std::string(11, 'x'));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "write length 11 exceeds maximum file size 10");
  EXPECT_EQ(readFile(dir / "node.log"), "small");
}

TEST_F(RotatingFileTest, AppendsToAnExistingFileOrRotatesItWhenFull) {
  writeFile(dir / "node.log", "earlier\n");
  {
    RotatingFile f(options(100));
    ASSERT_FALSE(f.Write("later\n"));
  }
  EXPECT_EQ(readFile(dir / "node.log"), "earlier\nlater\n");
  {
    // A new object has to count the bytes already on disk, here 8 + 6 = 14, or it would append
    // beyond the limit.
    RotatingFile f(options(20));
    ASSERT_FALSE(f.Write("does not fit\n"));  // 14 + 13 > 20
  }
  EXPECT_EQ(readFile(dir / "node-2024-03-07T14-05-09.042.log"), "earlier\nlater\n");
  EXPECT_EQ(readFile(dir / "node.log"), "does not fit\n");
}

TEST_F(RotatingFileTest, RotationsWithinOneMillisecondKeepEveryBackup) {
  RotatingFile f(options(4));
  // The clock stands still, so both rotations start from the same .042 name. The second must move
  // on to .043, or it would replace the first backup.
  for (const char* s : {"aaaa", "bbbb", "cccc"}) ASSERT_FALSE(f.Write(s));
  EXPECT_EQ(readFile(dir / "node-2024-03-07T14-05-09.042.log"), "aaaa");
  EXPECT_EQ(readFile(dir / "node-2024-03-07T14-05-09.043.log"), "bbbb");
  EXPECT_EQ(readFile(dir / "node.log"), "cccc");
}

TEST_F(RotatingFileTest, ReportsAnUnwritableDirectory) {
  writeFile(dir / "blocker", "");
  RotatingFileOptions o = options();
  // A regular file stands where a directory is needed, so the path cannot be created, and the
  // failure comes out of the first Write.
  o.filename = dir / "blocker/node.log";
  RotatingFile f(o);
  const ostrim::Error err = f.Write("x");
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("blocker"), std::string::npos) << err.message();
}

}  // namespace
}  // namespace ostrim::logging
