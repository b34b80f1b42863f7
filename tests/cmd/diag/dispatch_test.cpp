// Which action a command line reaches, seen through the reports the sample node serves.

#include <gtest/gtest.h>

#include <cstdlib>

#include "process.h"
#include "sample_node_process.h"

namespace ostrim::cmd::diag {
namespace {

using ostrim::testing::ProcessResult;
using ostrim::testing::runProcess;
using ostrim::testing::SampleNode;

std::vector<std::string> cleanEnv() {
  std::vector<std::string> env;
  if (const char* home = std::getenv("HOME")) env.push_back(std::string("HOME=") + home);
  return env;
}

ProcessResult diag(std::vector<std::string> args) {
  return runProcess(OSTRIM_DIAG_EXE, args, cleanEnv());
}

class DispatchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    node_ = new SampleNode();
    ASSERT_TRUE(node_->ok());
  }
  static void TearDownTestSuite() {
    delete node_;
    node_ = nullptr;
  }
  static std::vector<std::string> at(std::vector<std::string> args) {
    args.push_back("--da");
    args.push_back(node_->addr());
    return args;
  }
  static SampleNode* node_;
};

SampleNode* DispatchTest::node_ = nullptr;

// Each group of command lines must print the same report; the first line of the group sets it.
TEST_F(DispatchTest, AliasesAndSpellingsReachTheSameAction) {
  const std::vector<std::vector<std::vector<std::string>>> groups = {
      {at({"downloader"}), at({"dl"}), at({"downloader", "-o", "text"}),
       // Flags end at the first positional argument; the rest of a leaf's line is ignored.
       {"dl", "--da", node_->addr(), "extra", "words", "-o", "json"}},
      {at({"downloader", "--output", "json"}), at({"dl", "-o=json"}),
       at({"dl", "-o", "text", "--output=json"})},
      {at({"stages", "current"}), at({"st", "c"}), {"st", "c", "--debug.addr", node_->addr()}},
      {at({"stages", "current", "-o", "json"}), at({"st", "c", "--output", "json"})},
      {at({"databases", "all"}), at({"dbs", "a"})},
      {at({"databases", "populated"}), at({"dbs", "pop"})},
      {at({"databases", "populated", "-o", "json"}), at({"dbs", "pop", "-o=json"})},
      // A repeated flag keeps its last value.
      {at({"dl"}), {"dl", "--da", "127.0.0.1:1", "--da", node_->addr()}},
  };
  for (const auto& group : groups) {
    const ProcessResult first = diag(group.front());
    ASSERT_EQ(first.status, 0) << ::testing::PrintToString(group.front()) << first.err;
    EXPECT_FALSE(first.out.empty());
    EXPECT_EQ(first.err, "");
    for (std::size_t i = 1; i < group.size(); ++i) {
      const ProcessResult r = diag(group[i]);
      const std::string label = ::testing::PrintToString(group[i]);
      EXPECT_EQ(r.status, 0) << label;
      EXPECT_EQ(r.out, first.out) << label;
      EXPECT_EQ(r.err, "") << label;
    }
  }
}

TEST_F(DispatchTest, ActionsDifferByCommand) {
  const ProcessResult dl = diag(at({"dl"}));
  const ProcessResult st = diag(at({"st", "c"}));
  const ProcessResult all = diag(at({"dbs", "a"}));
  EXPECT_TRUE(dl.out.starts_with("-------------------Snapshot Download-------------------\n"))
      << dl.out;
  EXPECT_TRUE(st.out.starts_with("-------------------Stages-------------------\n")) << st.out;
  EXPECT_TRUE(all.out.starts_with("\n------------------------DBs-------------------\n")) << all.out;
}

TEST(DefaultAddressTest, RequestsGoToLocalhost6060) {
  SampleNode node({}, 6060);
  if (!node.ok()) GTEST_SKIP() << "port 6060 is taken";
  const ProcessResult r = diag({"downloader"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("-------------------Snapshot Download")) << r.out;
}

TEST(NoNodeTest, ConnectionErrorEndsWithStatusOne) {
  // Nothing listens on port 1 of the loopback address.
  const ProcessResult r = diag({"dl", "--da", "127.0.0.1:1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(r.err.empty());
}

}  // namespace
}  // namespace ostrim::cmd::diag
