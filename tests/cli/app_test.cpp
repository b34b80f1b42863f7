/*
 * Runs a small command line application in process and compares what it prints, which actions and
 * hooks run, and which exit status it asks for. The fixture builds the application anew for each
 * test and collects output, errors, exit codes and a log of calls in its own members. Tests pass
 * arguments through runArgs and then read those members, clearing them between runs where one test
 * makes several. The cases cover hooks, help, version, error handling and shell completion.
 */
#include "cli/app.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "cli/exit_error.h"

namespace ostrim::cli {
namespace {

// A small application whose output and exits are captured instead of reaching the process.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.name = "tool";
    app.helpName = "Tool";
    app.usage = "does things";
    app.version = "1.0";
    app.enableBashCompletion = true;
    app.writer = [this](std::string_view s) { out += s; };
    app.errWriter = [this](std::string_view s) { err += s; };
    // Records the status and returns, so the run continues where a real exit would have ended the
    // process.
    app.exiter = [this](int code) { exitCode = code; };
    app.action = [this](Context& ctx) {
      ran.push_back("root:" + ctx.firstArg());
      return Error();
    };
    Command run{
        .name = "run",
        .aliases = {"r"},
        .usage = "run it",
        .flags = {StringFlag{.name = "addr", .aliases = {"a"}, .value = "x"},
                  BoolFlag{.name = "verbose"}},
        .action =
            [this](Context& ctx) {
              ran.push_back("run:" + ctx.stringValue("addr") + ":" +
                            (ctx.boolValue("verbose") ? "v" : "-"));
              // Keeps the context the action saw, so a test can check after the run whether it is
              // the one made by the hook.
              seenContext = ctx.context();
              return actionResult;
            },
    };
    Command group{
        .name = "group",
        .aliases = {"g"},
        .flags = {StringFlag{.name = "shared", .value = "s0"}},
        .subcommands = {Command{
            .name = "leaf",
            .aliases = {"l"},
            .usage = "a leaf",
            .action =
                [this](Context& ctx) {
                  // "shared" is defined on the parent group and is still found from the leaf.
                  // "undefined" is no flag at all and reads as empty text, hence the two colons in
                  // a row in the expected log.
                  ran.push_back("leaf:" + ctx.stringValue("shared") + ":" +
                                ctx.stringValue("undefined") + ":" + ctx.firstArg());
                  seenContext = ctx.context();
                  return Error();
                },
        }},
    };
    // The hooks are set before the commands are copied into app.commands; setting them later would
    // change only these local objects. The leaf gets no hook of its own.
    for (Command* c : {&run, &group}) {
      c->before = [this](Context& ctx) {
        ran.push_back("before:" + ctx.command().name);
        // The child context replaces the command's own, and its cancel function is kept so that a
        // test can cancel it after the run.
        auto [child, cancel] = ostrim::Context::WithCancel(ctx.context());
        ctx.setContext(child);
        hookCancel = cancel;
        return Error();
      };
    }
    app.commands = {run, group};
  }

  Error runArgs(std::vector<std::string> args) {
    // The first argument is the program's path, as in a process's argument list.
    args.insert(args.begin(), "/usr/bin/tool");
    return app.run(ostrim::Context::Background(), args);
  }

  App app;
  std::string out, err;
  // Stays empty until the exiter is called, which tells "no exit" apart from an exit with status
  // 0.
  std::optional<int> exitCode;
  std::vector<std::string> ran;
  std::optional<ostrim::Context> seenContext;
  std::function<void()> hookCancel;
  // Read when the run command's action executes, so a test may set it after SetUp.
  Error actionResult;
};

TEST_F(AppTest, HookRunsOnceAtTopLevelAndItsContextReachesTheLeaf) {
  ASSERT_FALSE(runArgs({"g", "--shared", "s1", "l", "extra"}));
  EXPECT_EQ(ran, (std::vector<std::string>{"before:group", "leaf:s1::extra"}));
  ASSERT_TRUE(seenContext);
  EXPECT_FALSE(seenContext->done());
  // Cancelling the hook's context also ends the one the leaf saw, which proves that the leaf
  // received it.
  hookCancel();
  EXPECT_TRUE(seenContext->done());
}

TEST_F(AppTest, HelpVersionAndCompletionSkipTheHook) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"run", "--help"}, {"-v"}, {"run", "--generate-bash-completion"}, {"help", "run"}}) {
    // The fixture lives through all the runs of one test, so leftovers would hide a run that
    // printed nothing.
    ran.clear();
    out.clear();
    EXPECT_FALSE(runArgs(args));
    EXPECT_TRUE(ran.empty()) << args.front();
    EXPECT_FALSE(out.empty()) << args.front();
  }
}

TEST_F(AppTest, HelpComesBeforeVersion) {
  ASSERT_FALSE(runArgs({"-v", "-h"}));
  EXPECT_TRUE(out.starts_with("NAME:\n   Tool - does things\n")) << out;
  out.clear();
  // The version flag wins over the command after it: run is named but not executed.
  ASSERT_FALSE(runArgs({"-v", "run"}));
  EXPECT_EQ(out, "tool version 1.0\n");
  EXPECT_TRUE(ran.empty());
}

TEST_F(AppTest, ExitErrorsEndTheRunOtherErrorsReturn) {
  actionResult = Exit("gone", 7);
  // The error is still returned after its message was written and its status passed on, since the
  // exiter here does not end the process.
  EXPECT_TRUE(runArgs({"run"}));
  EXPECT_EQ(err, "gone\n");
  EXPECT_EQ(exitCode, 7);

  err.clear();
  exitCode.reset();
  actionResult = NewError("plain");
  // An error without an exit status is left to the caller: nothing is printed and no exit is asked
  // for.
  const Error e = runArgs({"run"});
  EXPECT_EQ(e.message(), "plain");
  EXPECT_EQ(err, "");
  EXPECT_FALSE(exitCode);
}

TEST_F(AppTest, UnknownHelpTopic) {
  // Through the help command: handled at once with status 3.
  EXPECT_TRUE(runArgs({"help", "nope"}));
  EXPECT_EQ(err, "No help topic for 'nope'\n");
  EXPECT_EQ(exitCode, 3);
  // Through the help flag: returned to the caller unhandled.
  err.clear();
  exitCode.reset();
  const Error e = runArgs({"--help", "nope"});
  EXPECT_EQ(e.message(), "No help topic for 'nope'");
  EXPECT_EQ(err, "");
  EXPECT_FALSE(exitCode);
}

TEST_F(AppTest, ParseErrorShowsThatLevelsHelp) {
  const Error e = runArgs({"run", "--nope"});
  EXPECT_EQ(e.message(), "flag provided but not defined: -nope");
  // The help shown after the error is that of the run command, the level where parsing failed, not
  // the application's.
  EXPECT_TRUE(out.starts_with("Incorrect Usage: flag provided but not defined: -nope\n\n"
                              "NAME:\n   Tool run - run it\n"))
      << out;
  EXPECT_TRUE(ran.empty());
}

TEST_F(AppTest, GeneratedUsageLinesAndBooleanFlags) {
  app.usageText.clear();
  ASSERT_FALSE(runArgs({"help", "run"}));
  // Flags that take a value show a placeholder and their default; boolean flags show neither. The
  // spaces after --verbose are column padding and part of the expected text.
  EXPECT_EQ(out,
            "NAME:\n   Tool run - run it\n\n"
            "USAGE:\n   Tool run [command options]\n\n"
            "OPTIONS:\n"
            "   --addr value, -a value  (default: \"x\")\n"
            "   --verbose               \n"
            "   --help, -h              show help\n");
  out.clear();
  ASSERT_FALSE(runArgs({"-h"}));
  EXPECT_TRUE(out.find("USAGE:\n   Tool [global options] command [command options] [arguments...]\n") !=
              std::string::npos)
      << out;
}

TEST_F(AppTest, NoVersionMeansNoVersionFlagOrSection) {
  // Without a version the -v flag is not defined either, so using it below is an error.
  app.version.clear();
  ASSERT_FALSE(runArgs({"-h"}));
  EXPECT_EQ(out.find("VERSION:"), std::string::npos);
  EXPECT_NE(out.find("GLOBAL OPTIONS:\n   --help, -h  show help\n"), std::string::npos) << out;
  EXPECT_TRUE(runArgs({"-v"}));
}

TEST_F(AppTest, EmptyTopicShowsTheLevelsHelp) {
  // An empty argument is not looked up as a topic; the group's own help appears. The group has no
  // usage text, so no dash follows its name.
  ASSERT_FALSE(runArgs({"group", ""}));
  EXPECT_TRUE(out.starts_with("NAME:\n   Tool group\n\nUSAGE:\n   Tool group command [command options] \n"))
      << out;
}

TEST_F(AppTest, Completion) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  // Words before the last one choose the level: "g" offers its subcommands, while an unknown word
  // stays at the top. After two dashes the one-letter names are left out, and a flag name typed in
  // full offers nothing more.
  const Case cases[] = {
      {{}, "run\nr\ngroup\ng\nhelp\nh\n"},
      {{"g"}, "leaf\nl\nhelp\nh\n"},
      {{"g", "l"}, "help\nh\n"},
      {{"nope"}, "run\nr\ngroup\ng\nhelp\nh\n"},
      // After a dash: the level's flags starting with what follows the dashes.
      {{"run", "-"}, "--addr\n-a\n--verbose\n--help\n-h\n"},
      {{"run", "--"}, "--addr\n--verbose\n--help\n"},
      {{"run", "--a"}, "--addr\n"},
      {{"run", "--addr"}, ""},
      // A flag already given is not offered again, under any of its names.
      {{"run", "--verbose", "-"}, "--addr\n-a\n--help\n-h\n"},
      {{"run", "-a=1", "-"}, "--verbose\n--help\n-h\n"},
      {{"run", "--addr", "1", "--"}, "--verbose\n--help\n"},
      {{"-"}, "--help\n-h\n--version\n-v\n"},
      // A malformed flag does not stop completion.
      {{"--bogus", "g"}, "leaf\nl\nhelp\nh\n"},
  };
  for (const Case& c : cases) {
    out.clear();
    auto args = c.args;
    // Goes last, so the word before it is the one being completed.
    args.push_back("--generate-bash-completion");
    EXPECT_FALSE(runArgs(args));
    EXPECT_EQ(out, c.want) << ::testing::PrintToString(c.args);
  }
  // Neither hooks nor actions may run during completion, whatever command the words name.
  EXPECT_TRUE(ran.empty());
}

TEST_F(AppTest, CompletionForZsh) {
  const char* old = getenv("SHELL");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  setenv("SHELL", "/usr/bin/zsh", 1);
  EXPECT_FALSE(runArgs({"g", "--generate-bash-completion"}));
  // The environment belongs to the whole process, so SHELL is put back, or removed if it was
  // unset, before later tests run.
  if (old) {
    setenv("SHELL", saved.c_str(), 1);
  } else {
    unsetenv("SHELL");
  }
  // For zsh each name is followed by a colon and its usage text; other shells get the name alone.
  EXPECT_EQ(out, "leaf:a leaf\nl:a leaf\nhelp:Shows a list of commands or help for one command\n"
                 "h:Shows a list of commands or help for one command\n");
}

TEST_F(AppTest, CompletionNeedsToBeEnabled) {
  app.enableBashCompletion = false;
  // When completion is off, the word is parsed like any other flag and fails as undefined.
  const Error e = runArgs({"--generate-bash-completion"});
  EXPECT_EQ(e.message(), "flag provided but not defined: -generate-bash-completion");
}

}  // namespace
}  // namespace ostrim::cli
