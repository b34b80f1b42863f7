// diag's command line end to end: the real executable, its output streams and exit status.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "params/version.h"
#include "process.h"

namespace ostrim::cmd::diag {
namespace {

using ostrim::testing::ProcessResult;
using ostrim::testing::runProcess;

const std::string kAppHelp = std::string(R"(NAME:
   Ostrim Diagnostics - Display diagnostic output for a running ostrim node

USAGE:
   diag [command] [flags]

VERSION:
   )") + params::VersionWithCommit(params::GitCommit()) + R"(

COMMANDS:
   downloader, dl  print snapshot download stats
   stages, st      
   databases, dbs  
   help, h         Shows a list of commands or help for one command

GLOBAL OPTIONS:
   --help, -h     show help
   --version, -v  print the version
)";

const std::string kStagesHelp = R"(NAME:
   Ostrim Diagnostics stages

USAGE:
   Ostrim Diagnostics stages command [command options] 

COMMANDS:
   current, c  print current stage
   help, h     Shows a list of commands or help for one command

OPTIONS:
   --help, -h  show help
)";

const std::string kDatabasesHelp = R"(NAME:
   Ostrim Diagnostics databases

USAGE:
   Ostrim Diagnostics databases command [command options] 

COMMANDS:
   all, a          Print database tables info.
   populated, pop  Print database tables info which is not empty.
   help, h         Shows a list of commands or help for one command

OPTIONS:
   --help, -h  show help
)";

std::string leafHelp(const std::string& path, const std::string& usage) {
  return R"(NAME:
   Ostrim Diagnostics )" + path + " - " + usage + R"(

USAGE:
   Ostrim Diagnostics )" + path + R"( [command options]

OPTIONS:
   --debug.addr value, --da value  URL to the debug endpoint (default: "localhost:6060")
   --output value, -o value        Output format [text|json] (default: "text")
   --help, -h                      show help
)";
}

const std::string kDownloaderHelp = leafHelp("downloader", "print snapshot download stats");
const std::string kCurrentHelp = leafHelp("stages current", "print current stage");
const std::string kAllHelp = leafHelp("databases all", "Print database tables info.");
const std::string kHelpHelp = R"(NAME:
   Ostrim Diagnostics help - Shows a list of commands or help for one command

USAGE:
   Ostrim Diagnostics help [command options] [command]

OPTIONS:
   --help, -h  show help
)";

const std::string kNotFound = "Command '%s' not found. Available commands: "
                              "[downloader stages databases help]\n";

std::string notFound(const std::string& name) {
  std::string s = kNotFound;
  s.replace(s.find("%s"), 2, name);
  return s;
}

std::string incorrect(const std::string& msg, const std::string& help) {
  return "Incorrect Usage: " + msg + "\n\n" + help;
}

// A clean environment: no shell (so completion uses the bash form) and no switches.
std::vector<std::string> baseEnv() {
  std::vector<std::string> env;
  if (const char* home = std::getenv("HOME")) env.push_back(std::string("HOME=") + home);
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  return env;
}

ProcessResult diag(const std::vector<std::string>& args,
                   std::vector<std::string> env = baseEnv()) {
  return runProcess(OSTRIM_DIAG_EXE, args, env);
}

struct Row {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

void expectRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    const ProcessResult r = diag(row.args);
    const std::string label = "diag " + ::testing::PrintToString(row.args);
    EXPECT_EQ(r.out, row.out) << label;
    EXPECT_EQ(r.err, row.err) << label;
    EXPECT_EQ(r.status, row.status) << label;
  }
}

TEST(DiagCliTest, MissingOrUnknownCommand) {
  expectRows({
      {{}, kAppHelp, notFound(""), 1},
      {{"foo"}, kAppHelp, notFound("foo"), 1},
      {{""}, kAppHelp, notFound(""), 1},
      // Aliases are not command names in the list, and case matters.
      {{"Downloader"}, kAppHelp, notFound("Downloader"), 1},
      {{"foo", "downloader"}, kAppHelp, notFound("foo"), 1},
  });
}

TEST(DiagCliTest, HelpScreens) {
  expectRows({
      {{"help"}, kAppHelp, "", 0},
      {{"h"}, kAppHelp, "", 0},
      {{"--help"}, kAppHelp, "", 0},
      {{"-h"}, kAppHelp, "", 0},
      {{"help", ""}, kAppHelp, "", 0},
      {{"stages"}, kStagesHelp, "", 0},
      {{"st"}, kStagesHelp, "", 0},
      {{"help", "stages"}, kStagesHelp, "", 0},
      {{"stages", "help"}, kStagesHelp, "", 0},
      {{"st", "h"}, kStagesHelp, "", 0},
      {{"stages", "--help"}, kStagesHelp, "", 0},
      {{"databases"}, kDatabasesHelp, "", 0},
      {{"h", "dbs"}, kDatabasesHelp, "", 0},
      {{"downloader", "--help"}, kDownloaderHelp, "", 0},
      {{"dl", "-h"}, kDownloaderHelp, "", 0},
      {{"help", "downloader"}, kDownloaderHelp, "", 0},
      {{"help", "dl"}, kDownloaderHelp, "", 0},
      {{"downloader", "help"}, kDownloaderHelp, "", 0},
      {{"--help", "downloader"}, kDownloaderHelp, "", 0},
      {{"stages", "current", "--help"}, kCurrentHelp, "", 0},
      {{"st", "c", "help"}, kCurrentHelp, "", 0},
      {{"stages", "help", "current"}, kCurrentHelp, "", 0},
      {{"help", "stages", "current"}, kStagesHelp, "", 0},
      {{"dbs", "a", "-h"}, kAllHelp, "", 0},
      {{"help", "help"}, kHelpHelp, "", 0},
      // Help wins over version and over any command that follows.
      {{"-v", "-h"}, kAppHelp, "", 0},
  });
}

TEST(DiagCliTest, UnknownHelpTopic) {
  const std::string msg = "No help topic for 'foo'\n";
  expectRows({
      {{"stages", "foo"}, "", msg, 3},
      {{"databases", "foo"}, "", msg, 3},
      {{"help", "foo"}, "", msg, 3},
      {{"stages", "help", "foo"}, "", msg, 3},
      {{"downloader", "help", "foo"}, "", msg, 3},
      // Names are matched exactly.
      {{"stages", "Current"}, "", "No help topic for 'Current'\n", 3},
      // After the help flag the error goes back to main, which exits with 1.
      {{"--help", "foo"}, "", msg, 1},
      {{"stages", "-h", "foo"}, "", msg, 1},
  });
}

TEST(DiagCliTest, Version) {
  const std::string line =
      "diagnostics version " + params::VersionWithCommit(params::GitCommit()) + "\n";
  expectRows({
      {{"--version"}, line, "", 0},
      {{"-v"}, line, "", 0},
      {{"--version=true"}, line, "", 0},
      {{"-v", "downloader"}, line, "", 0},
      {{"--version=false"}, kAppHelp, notFound(""), 1},
  });
}

TEST(DiagCliTest, SetSwitchesAreEchoedFirst) {
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> args;
    std::string out;
  };
  const std::string version =
      "diagnostics version " + params::VersionWithCommit(params::GitCommit()) + "\n";
  const Case cases[] = {
      {{"DOWNLOADER_ONLY_BLOCKS=true"}, {"-v"},
       "[dbg] env DOWNLOADER_ONLY_BLOCKS=true\n" + version},
      {{"STAGES_ONLY_BLOCKS=false", "DOWNLOADER_ONLY_BLOCKS=false"}, {"stages"},
       "[dbg] env DOWNLOADER_ONLY_BLOCKS=false\n[dbg] env STAGES_ONLY_BLOCKS=false\n" +
           kStagesHelp},
      {{"STAGES_ONLY_BLOCKS=yes", "DOWNLOADER_ONLY_BLOCKS=TRUE", "NO_MEMSTAT="}, {"-v"}, version},
  };
  for (const Case& c : cases) {
    auto env = baseEnv();
    env.insert(env.end(), c.env.begin(), c.env.end());
    const ProcessResult r = diag(c.args, env);
    EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.env);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(DiagCliTest, UsageErrors) {
  const auto usage = [](const std::string& msg, const std::string& help) {
    return Row{{}, incorrect(msg, help), msg + "\n", 1};
  };
  std::vector<Row> rows;
  const auto add = [&](std::vector<std::string> args, const std::string& msg,
                       const std::string& help) {
    Row r = usage(msg, help);
    r.args = std::move(args);
    rows.push_back(std::move(r));
  };
  // The leaf commands have no version flag.
  add({"downloader", "-v"}, "flag provided but not defined: -v", kDownloaderHelp);
  add({"-x"}, "flag provided but not defined: -x", kAppHelp);
  add({"--debug.addr", "x:1", "downloader"}, "flag provided but not defined: -debug.addr",
      kAppHelp);
  add({"stages", "-o", "json", "current"}, "flag provided but not defined: -o", kStagesHelp);
  add({"downloader", "-o"}, "flag needs an argument: -o", kDownloaderHelp);
  add({"st", "c", "--debug.addr"}, "flag needs an argument: -debug.addr", kCurrentHelp);
  add({"-h=maybe"}, R"(invalid boolean value "maybe" for -h: parse error)", kAppHelp);
  add({"downloader", "---output"}, "bad flag syntax: ---output", kDownloaderHelp);
  // An output format other than text or json is refused before any request is made.
  add({"downloader", "--output", "xml"},
      R"(invalid value "xml" for flag -output: must be "text" or "json")", kDownloaderHelp);
  add({"dl", "-o=JSON"}, R"(invalid value "JSON" for flag -o: must be "text" or "json")",
      kDownloaderHelp);
  add({"dbs", "pop", "-o", ""}, R"(invalid value "" for flag -o: must be "text" or "json")",
      leafHelp("databases populated", "Print database tables info which is not empty."));
  // So is an address of a scheme other than http or https, or a URL without a host.
  add({"downloader", "--da", "ftp://localhost:6060"},
      R"(invalid value "ftp://localhost:6060" for flag -da: unsupported scheme "ftp": )"
      R"(give host:port, http://... or https://...)",
      kDownloaderHelp);
  add({"st", "c", "-debug.addr=file:///etc/passwd"},
      R"(invalid value "file:///etc/passwd" for flag -debug.addr: unsupported scheme "file": )"
      R"(give host:port, http://... or https://...)",
      kCurrentHelp);
  add({"dl", "--da", "http://"}, R"(invalid value "http://" for flag -da: no host after "http://")",
      kDownloaderHelp);
  add({"dl", "--da="}, R"(invalid value "" for flag -da: no host after "http://")", kDownloaderHelp);
  add({"dl", "--da", "/foo"}, R"(invalid value "/foo" for flag -da: no host after "http://")",
      kDownloaderHelp);
  add({"dl", "--da", "http://:6060"},
      R"(invalid value "http://:6060" for flag -da: no host after "http://")", kDownloaderHelp);
  expectRows(rows);
}

TEST(DiagCliTest, Completion) {
  const std::string top = "downloader\ndl\nstages\nst\ndatabases\ndbs\nhelp\nh\n";
  const std::string c = "--generate-bash-completion";
  expectRows({
      {{c}, top, "", 0},
      {{"foo", c}, top, "", 0},
      {{"stages", c}, "current\nc\nhelp\nh\n", "", 0},
      {{"st", c}, "current\nc\nhelp\nh\n", "", 0},
      {{"databases", c}, "all\na\npopulated\npop\nhelp\nh\n", "", 0},
      {{"downloader", c}, "help\nh\n", "", 0},
      {{"st", "c", c}, "help\nh\n", "", 0},
      {{"dbs", "pop", c}, "help\nh\n", "", 0},
      {{"help", c}, "", "", 0},
      // After a dash: the flags of the command reached that begin with the typed text.
      {{"-", c}, "--help\n-h\n--version\n-v\n", "", 0},
      {{"--v", c}, "--version\n", "", 0},
      {{"downloader", "--", c}, "--debug.addr\n--da\n--output\n--help\n", "", 0},
      {{"downloader", "-", c}, "--debug.addr\n--da\n--output\n-o\n--help\n-h\n", "", 0},
      {{"downloader", "--d", c}, "--debug.addr\n--da\n", "", 0},
      {{"dl", "--output", "json", "-", c}, "--debug.addr\n--da\n--help\n-h\n", "", 0},
      {{"st", "c", "-o", c}, "--output\n", "", 0},
      // Flags are not checked while completing, and the hook does not run.
      {{"--bogus", "stages", c}, "current\nc\nhelp\nh\n", "", 0},
      {{"-h", "stages", c}, "current\nc\nhelp\nh\n", "", 0},
  });
}

TEST(DiagCliTest, CompletionForZsh) {
  auto env = baseEnv();
  env.push_back("SHELL=/usr/bin/zsh");
  const ProcessResult r = diag({"--generate-bash-completion"}, env);
  EXPECT_EQ(r.out,
            "downloader:print snapshot download stats\n"
            "dl:print snapshot download stats\n"
            "stages:\n"
            "st:\n"
            "databases:\n"
            "dbs:\n"
            "help:Shows a list of commands or help for one command\n"
            "h:Shows a list of commands or help for one command\n");
  EXPECT_EQ(r.status, 0);
  const ProcessResult sub = diag({"dbs", "--generate-bash-completion"}, env);
  EXPECT_EQ(sub.out,
            "all:Print database tables info.\n"
            "a:Print database tables info.\n"
            "populated:Print database tables info which is not empty.\n"
            "pop:Print database tables info which is not empty.\n"
            "help:Shows a list of commands or help for one command\n"
            "h:Shows a list of commands or help for one command\n");
}

}  // namespace
}  // namespace ostrim::cmd::diag
