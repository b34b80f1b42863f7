/*
 * Tests AutoDisc with discovery functions that find nothing, throw, block or return a recording
 * back end. The discovery runs on the first call that needs a router, and its outcome then serves
 * the later calls. Before it String gives the name passed in, and afterwards the name of the back
 * end found, if there was one.
 */
#include "p2p/nat/autodisc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "base/sync.h"

namespace ostrim::p2p::nat {
namespace {

using namespace std::chrono_literals;

// A back end that records what reaches it.
class RecordingBackend : public Interface {
 public:
  Error AddMapping(std::string_view protocol, int extport, int intport, std::string_view name,
                   std::chrono::nanoseconds lifetime) override {
    // The lifetime is written in whole seconds, so 60s gives "add udp 30303 30304 node 60".
    calls.push_back("add " + std::string(protocol) + " " + std::to_string(extport) + " " +
                    std::to_string(intport) + " " + std::string(name) + " " +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(lifetime).count()));
    return {};
  }
  Error DeleteMapping(std::string_view protocol, int extport, int intport) override {
    calls.push_back("delete " + std::string(protocol) + " " + std::to_string(extport) + " " +
                    std::to_string(intport));
    // Fails on purpose, so that a test can tell the back end's own error from the one AutoDisc
    // reports when nothing was found.
    return NewError("delete failed");
  }
  Result<netutil::IP> ExternalIP() override { return netutil::IP::V4(203, 0, 113, 1); }
  std::string String() const override { return "recording"; }
  bool SupportsMapping() const override { return true; }

  // Has no lock. The concurrent test calls only ExternalIP and String, which leave it alone.
  std::vector<std::string> calls;
};

TEST(AutoDisc, NothingFoundIsReportedOnEveryCallWithoutSearchingAgain) {
  std::atomic<int> runs = 0;
  AutoDisc a("UPnP or NAT-PMP", [&]() -> InterfacePtr {
    ++runs;
    return nullptr;
  });
  EXPECT_EQ(a.String(), "UPnP or NAT-PMP");
  EXPECT_EQ(runs, 0);  // nothing happens before the first use

  const std::string want = "no UPnP or NAT-PMP router discovered";
  EXPECT_EQ(a.AddMapping("tcp", 1, 1, "", 1s).message(), want);
  EXPECT_EQ(a.DeleteMapping("tcp", 1, 1).message(), want);
  const auto ip = a.ExternalIP();
  ASSERT_FALSE(ip);
  EXPECT_EQ(ip.error().message(), want);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(a.String(), "UPnP or NAT-PMP");
  EXPECT_TRUE(a.SupportsMapping());
}

TEST(AutoDisc, ForwardsToWhatItFound) {
  auto backend = std::make_shared<RecordingBackend>();
  AutoDisc a("x", [backend] { return backend; });
  EXPECT_EQ(a.String(), "x");
  ASSERT_FALSE(a.AddMapping("udp", 30303, 30304, "node", 60s));
  EXPECT_EQ(a.DeleteMapping("udp", 30303, 30304).message(), "delete failed");
  EXPECT_EQ(a.ExternalIP()->String(), "203.0.113.1");
  EXPECT_EQ(a.String(), "recording");
  EXPECT_EQ(backend->calls,
            (std::vector<std::string>{"add udp 30303 30304 node 60", "delete udp 30303 30304"}));
}

TEST(AutoDisc, ABrokenDiscoveryFindsNothing) {
  int runs = 0;
  AutoDisc a("x", [&]() -> InterfacePtr {
    ++runs;
    // The exception must not reach the caller. It counts as a finished discovery that found
    // nothing, so the second call repeats the error and runs stays at 1.
    throw std::runtime_error("boom");
  });
  EXPECT_EQ(a.ExternalIP().error().message(), "no x router discovered");
  EXPECT_EQ(a.ExternalIP().error().message(), "no x router discovered");
  EXPECT_EQ(runs, 1);
}

TEST(AutoDisc, ConcurrentFirstCallsShareOneDiscovery) {
  std::atomic<int> runs = 0;
  Event release;
  Event started;
  auto backend = std::make_shared<RecordingBackend>();
  AutoDisc a("x", [&]() -> InterfacePtr {
    ++runs;
    started.set();
    // Keeps the discovery open while the other calls pile up. The limit matters if the assertion
    // on started fails: the futures' destructors wait for their calls, which then still end after
    // 10 s.
    release.waitFor(10s);
    return backend;
  });
  std::vector<std::future<std::string>> calls;
  for (int i = 0; i < 4; ++i) {
    calls.push_back(std::async(std::launch::async, [&] { return a.ExternalIP()->String(); }));
  }
  // Once started is set the discovery is known to be running, so String below cannot slip in
  // before it and return "x".
  ASSERT_TRUE(started.waitFor(5s));
  // String waits for the discovery under way and then names what it found.
  auto text = std::async(std::launch::async, [&] { return a.String(); });
  EXPECT_EQ(text.wait_for(100ms), std::future_status::timeout);
  release.set();
  for (auto& c : calls) EXPECT_EQ(c.get(), "203.0.113.1");
  EXPECT_EQ(text.get(), "recording");
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace ostrim::p2p::nat
