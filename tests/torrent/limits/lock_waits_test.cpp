// Work that must not wait behind the client lock: accepting connections, and handing the status
// text to a slow reader.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "download_fixture.h"
#include "fd_stream.h"
#include "load_support.h"

namespace torrent::testing {
namespace {

using namespace std::chrono_literals;

// The peers dial after the test has taken _mu, and the count is read under handshakingMu instead.
// An accept loop that needed _mu could not bring the count to 3 before the 20 seconds run out.
TEST(LockWaits, AcceptingGoesOnWhileTheLockIsHeld) {
  const auto f = makeTorrent(patternBytes(64 << 10), 16 << 10);
  auto dc = startDownloadClient(f, true);
  std::vector<std::unique_ptr<FdStream>> peers;
  bool allAccepted;
  {
    std::lock_guard hold(dc->cl->_mu);
    for (int i = 0; i < 3; ++i) {
      auto s = DialLoopback(dc->port);
      ASSERT_TRUE(s) << s.error().message();
      peers.push_back(std::move(*s));
    }
    allAccepted = eventually(20s, [&] {
      std::lock_guard lock(dc->cl->handshakingMu);
      return dc->cl->acceptedInFlight == 3;
    });
  }
  EXPECT_TRUE(allAccepted) << "the accept loop waited for the client lock";
}

// A writer that takes nothing until it is let go, or until its deadline.
class StalledWriter final : public io::Writer {
 public:
  // Waits up to 60 seconds, longer than the 20 the test gives the other thread to take the lock,
  // so the writer does not let go by itself while that is being decided. Once released, later
  // writes return at once.
  io::IoResult Write(std::span<const std::uint8_t> b) override {
    std::unique_lock lock(mu_);
    entered_ = true;
    cv_.notify_all();
    cv_.wait_for(lock, 60s, [&] { return released_; });
    return {b.size(), {}};
  }
  bool waitEntered() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 20s, [&] { return entered_; });
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool released_ = false;
};

TEST(LockWaits, StatusReaderDoesNotHoldTheLock) {
  const auto f = makeTorrent(patternBytes(64 << 10), 16 << 10);
  auto dc = startDownloadClient(f, true);
  StalledWriter w;
  std::thread reader([&] { dc->cl->WriteStatus(w); });
  // Without this wait the other thread could take the lock before the status text reaches the
  // writer, and the test would pass without showing anything.
  ASSERT_TRUE(w.waitEntered());
  std::atomic<bool> locked{false};
  std::thread changer([&] {
    std::lock_guard lock(dc->cl->_mu);
    locked = true;
  });
  const bool gotLock = eventually(20s, [&] { return locked.load(); });
  // The writer is let go before the joins: if WriteStatus did hold the lock, changer could not
  // finish until the reader had.
  w.release();
  changer.join();
  reader.join();
  EXPECT_TRUE(gotLock) << "the client lock was held while the status text was written out";
}

}  // namespace
}  // namespace torrent::testing
