// SIGTERM cancels the request in flight; SIGINT ends the process at once with status 254.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "process.h"
#include "sample_node_process.h"

namespace ostrim::cmd::diag {
namespace {

using namespace std::chrono_literals;
using ostrim::testing::Process;
using ostrim::testing::ProcessResult;
using ostrim::testing::SampleNode;
using ostrim::testing::waitForConnection;

std::vector<std::string> cleanEnv() {
  std::vector<std::string> env;
  if (const char* home = std::getenv("HOME")) env.push_back(std::string("HOME=") + home);
  return env;
}

// Far below the client's own 20-second timeout: the signal, not the timeout, ended the run.
constexpr auto kPrompt = 5s;

class SignalTest : public ::testing::Test {
 protected:
  // Starts diag against a node whose endpoint `hang` never answers, and returns once diag's
  // request is on the wire.
  std::unique_ptr<Process> startHung(const std::string& hang,
                                     std::vector<std::string> command) {
    node_ = std::make_unique<SampleNode>(std::vector<std::string>{"--hang", hang});
    EXPECT_TRUE(node_->ok());
    command.push_back("--da");
    command.push_back(node_->addr());
    auto p = std::make_unique<Process>(OSTRIM_DIAG_EXE, command, cleanEnv());
    EXPECT_TRUE(waitForConnection(node_->port(), 20s));
    // Let the request line follow the connection.
    std::this_thread::sleep_for(50ms);
    return p;
  }

  std::unique_ptr<SampleNode> node_;
};

TEST_F(SignalTest, TermCancelsTheRequestInFlight) {
  auto p = startHung("snapshot-sync", {"downloader"});
  const auto start = std::chrono::steady_clock::now();
  p->signal(SIGTERM);
  const ProcessResult r = p->wait(30s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kPrompt);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(r.err.empty());
}

TEST_F(SignalTest, IntEndsAtOnceWith254) {
  auto p = startHung("snapshot-sync", {"stages", "current"});
  const auto start = std::chrono::steady_clock::now();
  p->signal(SIGINT);
  const ProcessResult r = p->wait(30s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kPrompt);
  EXPECT_EQ(r.status, 254);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(SignalTest, SecondIntIsHarmless) {
  auto p = startHung("snapshot-sync", {"dl"});
  p->signal(SIGINT);
  p->signal(SIGINT);
  EXPECT_EQ(p->wait(30s).status, 254);
}

TEST_F(SignalTest, IntAfterTermIsDiscarded) {
  auto p = startHung("snapshot-sync", {"dl"});
  p->signal(SIGTERM);
  // The watcher has taken SIGTERM by now; a later SIGINT finds it gone and stays blocked.
  std::this_thread::sleep_for(100ms);
  p->signal(SIGINT);
  EXPECT_EQ(p->wait(30s).status, 1);
}

TEST_F(SignalTest, TermDuringTableFetchesKeepsWhatWasFetched) {
  // The list of names arrives; every table list hangs, so each remaining database fails at once.
  auto p = startHung("tables", {"databases", "all"});
  p->signal(SIGTERM);
  const ProcessResult r = p->wait(30s);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("\n------------------------DBs-------------------\n")) << r.out;
}

}  // namespace
}  // namespace ostrim::cmd::diag
