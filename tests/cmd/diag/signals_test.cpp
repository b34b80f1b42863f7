// SIGTERM cancels the request in flight; SIGINT ends the process at once with status 254.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

std::vector<std::string> cleanEnv() {
  std::vector<std::string> env;
  if (const char* home = std::getenv("HOME")) env.push_back(std::string("HOME=") + home);
  return env;
}

// Far below the client's own 20-second timeout: the signal, not the timeout, ended the run.
constexpr auto kPrompt = 5s;

class SignalTest : public ::testing::Test {
 protected:
  // Starts diag against a node whose endpoint `hang` never answers, and returns once the node
  // has received diag's request for it (earlier requests are answered by then).
  std::unique_ptr<Process> startHung(const std::string& hang,
                                     std::vector<std::string> command) {
    node_ = std::make_unique<SampleNode>(
        std::vector<std::string>{"--hang", hang, "--log-requests"});
    EXPECT_TRUE(node_->ok());
    command.push_back("--da");
    command.push_back(node_->addr());
    auto p = std::make_unique<Process>(OSTRIM_DIAG_EXE, command, cleanEnv());
    std::string path = "/debug/" + hang;
    if (hang == "tables") path = "/tables";
    if (hang.starts_with("tables/")) path = "/debug/dbs/" + hang.substr(7) + "/tables";
    EXPECT_TRUE(node_->waitForRequest(path, 20s));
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

TEST(SignalDuringLookupTest, TermDoesNotWaitForAHungNameLookup) {
  const std::string mark = ::testing::TempDir() + "diag_slow_resolver_mark";
  std::remove(mark.c_str());
  auto env = cleanEnv();
  env.push_back(std::string("LD_PRELOAD=") + OSTRIM_SLOW_RESOLVER_LIB);
  env.push_back("SLOW_RESOLVER_MARK=" + mark);
  // The preloaded library comes ahead of the sanitizer run-time, which must not object.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                "verify_asan_link_order=0");
  Process p(OSTRIM_DIAG_EXE, {"downloader", "--da", "slow.invalid:6060"}, env);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (access(mark.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  const bool inLookup = access(mark.c_str(), F_OK) == 0;
  if (!inLookup) {
    p.signal(SIGKILL);
    p.wait(10s);
    GTEST_SKIP() << "the HTTP client does not resolve names through getaddrinfo";
  }
  const auto start = std::chrono::steady_clock::now();
  p.signal(SIGTERM);
  const ProcessResult r = p.wait(30s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kPrompt);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Get \"http://slow.invalid:6060/debug/snapshot-sync\": context canceled\n");
  std::remove(mark.c_str());
}

TEST_F(SignalTest, TermDuringTableFetchesKeepsWhatWasFetchedAndFails) {
  // chaindata's tables arrive, txpool's hang; SIGTERM cancels that fetch and the ones after it.
  auto p = startHung("tables/txpool", {"databases", "all"});
  p->signal(SIGTERM);
  const ProcessResult r = p->wait(30s);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(r.out.starts_with("\n------------------------DBs-------------------\n")) << r.out;
  EXPECT_NE(r.out.find("\nchaindata "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("txpool"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("context canceled"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("\nreport incomplete: 3 of 4 databases left out\n")) << r.err;
}

}  // namespace
}  // namespace ostrim::cmd::diag
