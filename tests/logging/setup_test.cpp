/*
 * Tests how command-line flags turn into logging settings and then into a working logger. Flags
 * come from a map behind two lookup functions, and console output is caught by pointing the
 * standard error descriptor at a file. The settings test compares plain values, while the setup
 * tests build a logger, log through it and read back the captured console or the log file.
 * Standard error and the root logger belong to the whole process, so tests that redirect or
 * reconfigure them restore them.
 */
#include "logging/setup.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "log/root.h"
#include "logging/flags.h"
#include "logging/mkdir.h"
#include "temp_dir.h"

namespace ostrim::logging {
namespace {

using log::Lvl;
using testing::readFile;
using testing::TempDir;

// Flags given by name; booleans are given as "true".
FlagLookup flags(std::map<std::string, std::string> values) {
  // Both lambdas share ownership of the map, so the lookups stay valid after this function
  // returns.
  auto shared = std::make_shared<const std::map<std::string, std::string>>(std::move(values));
  return FlagLookup{[shared](std::string_view n) {
                      auto it = shared->find(std::string(n));
                      // A flag that is absent and one set to nothing look alike to the caller:
                      // both give an empty string.
                      return it == shared->end() ? std::string() : it->second;
                    },
                    [shared](std::string_view n) {
                      auto it = shared->find(std::string(n));
                      return it != shared->end() && it->second == "true";
                    }};
}

// Sends standard error to a file while alive.
class StderrCapture {
 public:
  StderrCapture() {
    // This duplicate is the only way back to the original standard error, so it has to be taken
    // before the descriptor is replaced.
    saved_ = ::dup(STDERR_FILENO);
    // The swap is made on the descriptor itself, so code that took hold of standard error earlier
    // is captured as well.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrCapture() { restore(); }
  // Capturing ends with the first call. Anything logged later goes to the real standard error, and
  // a further call reads the same file again.
  std::string text() {
    restore();
    return readFile(file_);
  }

 private:
  void restore() {
    // -1 marks a finished restore, so the destructor does nothing after text() has run.
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  // Declared before file_, whose initialiser uses it. The destructor body runs before members are
  // destroyed, so standard error is back in place before the directory is removed.
  TempDir dir_;
  std::string file_ = dir_ / "stderr";
  int saved_ = -1;
};

TEST(TryGetLogLevelTest, NamesAndNumbers) {
  struct Case {
    const char* text;
    // Names match in any of the cases tried here; numbers are signed 64-bit decimals and need not
    // belong to a named level, as 7 and -1 show.
    std::int64_t want;
  } ok[] = {{"info", 3}, {"Debug", 4}, {"eror", 1}, {"3", 3}, {"7", 7}, {"+2", 2}, {"-1", -1},
            {"0", 0},    {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN}};
  for (const Case& c : ok) {
    auto got = tryGetLogLevel(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(static_cast<std::int64_t>(*got), c.want) << c.text;
  }
  // 9223372036854775808 is one past the largest 64-bit signed value. Fractions, hexadecimal,
  // spaces and a lone or doubled sign are refused too.
  for (const char* bad : {"", "loud", "3.0", " 3", "0x3", "+", "9223372036854775808", "--1"}) {
    EXPECT_FALSE(tryGetLogLevel(bad)) << bad;
  }
  // A word that is no level name is reported as a failed number, in the wording of Go's strconv
  // package.
  EXPECT_EQ(tryGetLogLevel("loud").error().message(),
            "strconv.ParseInt: parsing \"loud\": invalid syntax");
}

TEST(LoggingSettingsTest, FromFlags) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> flags;
    // The values read in this order: console level, directory level, console JSON, directory JSON,
    // directory path, file prefix.
    LoggingSettings want;
  } cases[] = {
      {"no flag defined", {}, {Lvl{1}, Lvl{3}, false, false, "", "diagnostics-stages"}},
      {"verbosity alone", {{"verbosity", "debug"}}, {Lvl{4}, Lvl{3}, false, false, "", "diagnostics-stages"}},
      {"console verbosity wins",
       {{"verbosity", "debug"}, {"log.console.verbosity", "warn"}},
       {Lvl{2}, Lvl{3}, false, false, "", "diagnostics-stages"}},
      {"numbers", {{"log.console.verbosity", "3"}, {"log.dir.verbosity", "7"}},
       {Lvl{3}, Lvl{7}, false, false, "", "diagnostics-stages"}},
      {"unparsable falls through to verbosity", {{"log.console.verbosity", "loud"}, {"verbosity", "crit"}},
       {Lvl{0}, Lvl{3}, false, false, "", "diagnostics-stages"}},
      {"unparsable everywhere: defaults",
       {{"log.console.verbosity", "loud"}, {"verbosity", "louder"}, {"log.dir.verbosity", "x"}},
       {Lvl{1}, Lvl{3}, false, false, "", "diagnostics-stages"}},
      {"datadir gives <datadir>/logs", {{"datadir", "/data"}},
       {Lvl{1}, Lvl{3}, false, false, "/data/logs", "diagnostics-stages"}},
      {"datadir path is cleaned", {{"datadir", "/data/"}},
       {Lvl{1}, Lvl{3}, false, false, "/data/logs", "diagnostics-stages"}},
      {"prefix flag", {{"datadir", "/data"}, {"log.dir.prefix", "node"}},
       {Lvl{1}, Lvl{3}, false, false, "/data/logs", "node"}},
      {"dir path wins over datadir", {{"datadir", "/data"}, {"log.dir.path", "/var/log/x"}},
       {Lvl{1}, Lvl{3}, false, false, "/var/log/x", "diagnostics-stages"}},
      {"disable: no directory, prefix kept",
       {{"log.dir.disable", "true"}, {"log.dir.path", "/var/log/x"}, {"log.dir.prefix", "node"}},
       {Lvl{1}, Lvl{3}, false, false, "", "diagnostics-stages"}},
      {"console json", {{"log.console.json", "true"}}, {Lvl{1}, Lvl{3}, true, false, "", "diagnostics-stages"}},
      {"log.json", {{"log.json", "true"}}, {Lvl{1}, Lvl{3}, true, false, "", "diagnostics-stages"}},
      {"dir json", {{"log.dir.json", "true"}}, {Lvl{1}, Lvl{3}, false, true, "", "diagnostics-stages"}},
  };
  for (const Case& c : cases) {
    // The defaults passed in are error (1) for the console and info (3) for the directory, and
    // rows without a usable level flag expect just these. The plain verbosity flag moves the
    // console level only: "debug" gives 4 there and leaves the directory at 3.
    const LoggingSettings got =
        readLoggingSettings("diagnostics-stages", flags(c.flags), log::LvlError, log::LvlInfo);
    EXPECT_EQ(got.consoleLevel, c.want.consoleLevel) << c.name;
    EXPECT_EQ(got.dirLevel, c.want.dirLevel) << c.name;
    EXPECT_EQ(got.consoleJson, c.want.consoleJson) << c.name;
    EXPECT_EQ(got.dirJson, c.want.dirJson) << c.name;
    EXPECT_EQ(got.dirPath, c.want.dirPath) << c.name;
    EXPECT_EQ(got.filePrefix, c.want.filePrefix) << c.name;
  }
}

TEST(SetupLoggerCtxTest, WithoutFlagsAChildOfTheRootLogsErrorsToStderr) {
  log::init();
  const log::HandlerPtr rootHandler = log::Root()->GetHandler();
  StderrCapture capture;
  // With the last argument false the result is a separate logger, so the root must keep the
  // handler it had.
  const log::LoggerPtr l =
      SetupLoggerCtx("diagnostics-downloader", FlagLookup::None(), log::LvlError, log::LvlInfo, false);
  l->Error("request failed", "code", 3);
  l->Warn("not shown");
  const std::string out = capture.text();
  EXPECT_NE(l, log::Root());
  EXPECT_EQ(log::Root()->GetHandler(), rootHandler);
  // The announcement is an info record, so a console limited to errors drops it along with the
  // warning.
  EXPECT_EQ(out.find("console logging only"), std::string::npos) << out;
  EXPECT_EQ(out.find("not shown"), std::string::npos) << out;
  EXPECT_NE(out.find("request failed"), std::string::npos) << out;
  // The key is left out of the search, so the check holds whether or not colour codes surround it.
  EXPECT_NE(out.find("=3\n"), std::string::npos) << out;
}

TEST(SetupLoggerCtxTest, ConsoleOnlyIsAnnouncedAtInfo) {
  // No log call follows here: the line comes from the setup itself and shows because the console
  // level is info.
  StderrCapture capture;
  (void)SetupLoggerCtx("p", FlagLookup::None(), log::LvlInfo, log::LvlInfo, false);
  EXPECT_NE(capture.text().find("console logging only"), std::string::npos);
}

TEST(SetupLoggerCtxTest, ConsoleJson) {
  StderrCapture capture;
  const log::LoggerPtr l = SetupLoggerCtx("p", flags({{"log.console.json", "true"}}),
                                          log::LvlError, log::LvlInfo, false);
  l->Error("boom", "k", "<v>");
  const std::string out = capture.text();
  EXPECT_NE(out.find(R"("k":"\u003cv\u003e","lvl":"eror","msg":"boom","t":")"), std::string::npos)
      << out;
  EXPECT_TRUE(out.ends_with("}\n")) << out;
}

TEST(SetupLoggerCtxTest, FileLoggingInJsonWithANumericLevel) {
  TempDir dir;
  const std::string logDir = dir / "a/b";
  // A mask would strip bits from the mode asked for at creation, and the exact comparison below
  // would fail. It applies to the whole process, so it is put back right after the setup.
  const mode_t oldMask = ::umask(0);
  StderrCapture capture;
  const log::LoggerPtr l = SetupLoggerCtx(
      "diagnostics-db",
      flags({{"log.dir.path", logDir}, {"log.dir.prefix", "node"}, {"log.dir.verbosity", "7"},
             {"log.dir.json", "true"}, {"log.console.verbosity", "crit"}}),
      log::LvlError, log::LvlInfo, false);
  ::umask(oldMask);
  // A record passes when its number is not above the limit. Trace is 5, within the file's 7 but
  // beyond the console's crit (0), and the error (1) is kept from the console as well.
  l->Trace("deep detail", "n", 1);
  l->Error("failure");
  const std::string console = capture.text();

  // Both levels are checked because the setup had to create the parent as well as the directory
  // itself.
  for (const std::string& d : {dir / "a", logDir}) {
    struct stat st {};
    ASSERT_EQ(::stat(d.c_str(), &st), 0) << d;
    // The mask covers the set-user, set-group and sticky bits besides the permissions, so an extra
    // one would be noticed.
    EXPECT_EQ(st.st_mode & 07777, kLogDirMode) << d;
  }
  const std::string file = readFile(logDir + "/node.log");
  // Level 7 has no name and is written as lvl(7). The second literal needs its own delimiter j,
  // since the text contains a closing parenthesis followed by a quote, which would end a plain raw
  // string.
  EXPECT_NE(file.find(R"("file prefix":"node","json":true,"log dir":")" + logDir +
                      R"j(","log level":"lvl(7)","lvl":"info","msg":"logging to file system")j"),
            std::string::npos)
      << file;
  EXPECT_NE(file.find(R"("lvl":"trace","msg":"deep detail","n":1)"), std::string::npos) << file;
  EXPECT_NE(file.find(R"("lvl":"eror","msg":"failure")"), std::string::npos) << file;
  EXPECT_EQ(console, "");  // crit only on the console

  // Every line is one JSON object.
  const std::string cmd = "jq -e -c 'has(\"t\") and has(\"lvl\") and has(\"msg\")' " + logDir +
                          "/node.log >/dev/null 2>&1";
  // With -e, jq exits with 0 only if it could parse its input and its last result is neither false
  // nor null. The test needs jq installed.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << file;
}

TEST(SetupLoggerCtxTest, FileUnderDatadirInTerminalFormat) {
  TempDir dir;
  // No flag names a directory or a prefix, so the path is built from datadir plus "logs" and the
  // file is named after the first argument.
  const log::LoggerPtr l = SetupLoggerCtx(
      "diagnostics-stages", flags({{"datadir", dir.path()}, {"log.console.verbosity", "crit"}}),
      log::LvlError, log::LvlDebug, false);
  l->Debug("kept");
  l->Trace("dropped");
  const std::string file = readFile(dir / "logs/diagnostics-stages.log");
  EXPECT_NE(file.find("[INFO] ["), std::string::npos) << file;
  // The message is padded before its first key, so the number of spaces matters. The "kept" record
  // has no keys and ends after a single space.
  EXPECT_NE(file.find("] logging to file system                   log dir=" + dir.path() +
                      "/logs file prefix=diagnostics-stages log level=dbug json=false\n"),
            std::string::npos)
      << file;
  EXPECT_NE(file.find("] kept \n"), std::string::npos) << file;
  // The file's limit is debug (4), so trace (5) is dropped.
  EXPECT_EQ(file.find("dropped"), std::string::npos) << file;
  EXPECT_EQ(file.find('\x1b'), std::string::npos) << file;
}

TEST(SetupLoggerCtxTest, DisabledDirectoryIsNeverCreated) {
  TempDir dir;
  (void)SetupLoggerCtx("p", flags({{"log.dir.disable", "true"}, {"log.dir.path", dir / "logs"},
                                   {"log.console.verbosity", "crit"}}),
                       log::LvlError, log::LvlInfo, false);
  // The disable flag outranks an explicit path, so nothing may be created.
  EXPECT_TRUE(dir.names().empty());
}

TEST(SetupLoggerCtxTest, UncreatableDirectoryFallsBackToTheConsole) {
  TempDir dir;
  // A regular file in the middle of the path makes creating the directory fail for every user,
  // whatever their permissions.
  testing::writeFile(dir / "file", "");
  StderrCapture capture;
  const log::LoggerPtr l = SetupLoggerCtx("p", flags({{"log.dir.path", dir / "file/logs"}}),
                                          log::LvlWarn, log::LvlInfo, false);
  l->Warn("still here");
  const std::string out = capture.text();
  // The console shows warnings and worse, so the failure itself has to be logged at warn or a more
  // severe level to appear.
  EXPECT_NE(out.find("failed to create log dir, console logging only"), std::string::npos) << out;
  EXPECT_NE(out.find("still here"), std::string::npos) << out;
}

TEST(SetupLoggerCtxTest, RootHandlerSwitchConfiguresTheRoot) {
  log::init();
  const log::HandlerPtr saved = log::Root()->GetHandler();
  // Made before the setup, to show that existing children pick up the root's new handler.
  const log::LoggerPtr earlierChild = log::New("c", 1);
  StderrCapture capture;
  const log::LoggerPtr l = SetupLoggerCtx("p", flags({{"verbosity", "debug"}, {"log.delays", "true"}}),
                                          log::LvlError, log::LvlInfo, true);
  // The verbosity flag lifts the console level from the default error to debug, which lets this
  // record through.
  earlierChild->Debug("through the new root handler");
  log::Root()->SetHandler(saved);
  const std::string out = capture.text();
  EXPECT_EQ(l, log::Root());
  EXPECT_TRUE(BlockDelayLogging());
  EXPECT_NE(out.find("through the new root handler"), std::string::npos) << out;
  (void)SetupLoggerCtx("p", FlagLookup::None(), log::LvlCrit, log::LvlInfo, false);
  // Each setup sets this switch from its own flags, so a call without log.delays turns it off
  // again.
  EXPECT_FALSE(BlockDelayLogging());
}

TEST(LoggingFlagsTest, Definitions) {
  // The count is fixed on purpose of the check below too: a flag added to or taken from the list
  // must be matched here.
  ASSERT_EQ(kLoggingFlags.size(), 10u);
  EXPECT_EQ(LogDirVerbosityFlag.name, "log.dir.verbosity");
  EXPECT_EQ(LogDirVerbosityFlag.usage, "Set the log verbosity for logs stored to disk");
  EXPECT_EQ(LogVerbosityFlag.defaultValue, "info");
  EXPECT_EQ(LogDirPathFlag.defaultValue, "");
  for (const FlagDef& f : kLoggingFlags) EXPECT_TRUE(f.aliases.empty()) << f.name;
}

}  // namespace
}  // namespace ostrim::logging
