// The build step that carries release lists into the program: it must refuse any document the
// program could not read, and carry a good one byte for byte.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "chain/snapcfg/networks.h"

namespace ostrim::chain::snapcfg {
namespace {

namespace fs = std::filesystem;

// Gives each test a temporary directory with one valid list per network, runs the real tool on it
// as a separate process, and offers the exit status, error text and generated file for checking. A
// test breaks one thing in this complete set before calling run.
class EmbedTool : public testing::Test {
 protected:
  void SetUp() override {
    // Has to be a writable array, because mkdtemp replaces the X characters in place with the name
    // it chose.
    char tmpl[] = "/tmp/snapcfg_embed_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ / "lists");
    // The tool refuses a directory that lacks a network's list, so every network needs a file even
    // when a test is about only one.
    for (std::string_view n : kNetworks) {
      write("lists/" + std::string(n) + ".toml",
            "'v1-000000-000500-headers.seg' = '0123456789abcdef0123456789abcdef01234567'\n");
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& rel, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the tool starts. An existing file is replaced entirely.
    std::ofstream(dir_ / rel, std::ios::binary | std::ios::trunc) << text;
  }

  // Runs the tool on the lists directory; returns its exit status and fills errText.
  int run(std::string& errText) {
    // The command goes through the shell, which sends the tool's error output to a file that is
    // read back below.
    const std::string cmd = std::string(SNAPCFG_EMBED_TOOL) + " --out=" + (dir_ / "out.cpp").string() +
                            " --lists-dir=" + (dir_ / "lists").string() + " 2>" +
                            (dir_ / "err.txt").string();
    const int status = std::system(cmd.c_str());
    std::ifstream in(dir_ / "err.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    errText = ss.str();
    // The status from system is encoded and must be unpacked first. A tool that did not exit
    // normally gives -1, which matches neither the 0 nor the 1 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string output() {
    std::ifstream in(dir_ / "out.cpp");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path dir_;
};

TEST_F(EmbedTool, CarriesGivenLists) {
  std::string err;
  ASSERT_EQ(run(err), 0) << err;
  EXPECT_NE(output().find("0123456789abcdef0123456789abcdef01234567"), std::string::npos);
}

TEST_F(EmbedTool, RefusesDocumentsTheProgramCouldNotRead) {
  // Each row pairs a document with a part of the reason expected for it. The last hash has the
  // right length and fails only because its letters are upper case.
  const std::pair<const char*, const char*> cases[] = {
      {"'v1-000000-000500-headers.seg' = bareword\n", "toml: line 1"},
      {"'v1-000000-000500-headers.seg' = 5\n", "not a string"},
      {"'v1-000000-000500-headers.seg' = '0123'\n", "not 40 lower-case hex digits"},
      {"'v1-000000-000500-headers.seg' = '0123456789ABCDEF0123456789ABCDEF01234567'\n",
       "not 40 lower-case hex digits"},
  };
  for (const auto& [doc, why] : cases) {
    // Overwrites the same list each time while the others stay valid, so a failure can come only
    // from this document.
    write("lists/gnosis.toml", doc);
    std::string err;
    EXPECT_EQ(run(err), 1) << doc;
    // The message has to name the network as well as the reason, so that a failed build points to
    // the list at fault.
    EXPECT_NE(err.find("gnosis preverified list"), std::string::npos) << err;
    EXPECT_NE(err.find(why), std::string::npos) << err;
  }
}

TEST_F(EmbedTool, RefusesAnIncompleteDirectory) {
  fs::remove(dir_ / "lists" / "chiado.toml");
  std::string err;
  EXPECT_EQ(run(err), 1);
  EXPECT_NE(err.find("chiado.toml"), std::string::npos) << err;
}

}  // namespace
}  // namespace ostrim::chain::snapcfg
