// Two associations wired back to back in the test's thread, without DTLS or ICE.

#include "torrent/webtorrent/webrtc/sctp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>

namespace torrent::webtorrent::webrtc {
namespace {

// Collects the packets its association sends until the pump loop takes them. The mutex guards the
// queue whichever threads call sctpOutput and take. Because take returns the packets instead of
// delivering them, Input runs with the lock released and may queue replies.
struct End final : SctpHandler {
  std::mutex mu;
  std::deque<std::vector<std::uint8_t>> out;  // packets for the other end
  void sctpOutput(std::span<const std::uint8_t> p) override {
    std::lock_guard lk(mu);
    out.emplace_back(p.begin(), p.end());
  }
  void sctpReadable() override {}
  void sctpWritable() override {}
  std::vector<std::vector<std::uint8_t>> take() {
    std::lock_guard lk(mu);
    std::vector<std::vector<std::uint8_t>> v(std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
    // The moved-from vectors are still elements of the queue; without this they would go out again
    // as empty packets.
    out.clear();
    return v;
  }
};

struct Wired {
  // Declared before the associations, so destroyed after them: each association goes while this
  // struct still holds its handler.
  std::shared_ptr<End> endA = std::make_shared<End>(), endB = std::make_shared<End>();
  std::unique_ptr<SctpAssociation> a, b;
  std::vector<SctpAssociation::Item> atB;
  Error errB;

  // Moves packets both ways and reads b until pred holds or a deadline passes.
  template <class P>
  bool pumpUntil(P pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      for (auto& p : endA->take()) b->Input(p);
      for (auto& p : endB->take()) a->Input(p);
      (void)a->Poll(16);
      auto got = b->Poll(16);
      // An error from b is stored rather than ending the loop, so a predicate can wait for the
      // error itself.
      if (!got) {
        errB = got.error();
        continue;
      }
      for (auto& i : *got) atB.push_back(std::move(i));
    }
    return true;
  }
  bool up() const {
    for (const auto& i : atB) {
      if (const auto* e = std::get_if<SctpAssociation::Event>(&i); e && e->kind == SctpAssociation::Event::Up) return true;
    }
    return false;
  }
  std::size_t messages() const {
    std::size_t n = 0;
    for (const auto& i : atB) n += std::holds_alternative<SctpAssociation::Message>(i);
    return n;
  }
};

TEST(Sctp, MessageOverTheBoundFailsTheAssociation) {
  Wired w;
  auto a = SctpAssociation::Connect(w.endA, 5000, 5000, 1 << 20);
  // Only b has the small bound. a's is 1 MiB, so a 4001-byte message passes the sender and fails
  // at the receiver.
  auto b = SctpAssociation::Connect(w.endB, 5000, 5000, 4000);
  ASSERT_TRUE(a && b);
  w.a = std::move(*a);
  w.b = std::move(*b);
  ASSERT_TRUE(w.pumpUntil([&] { return w.up(); }));

  const std::vector<std::uint8_t> fits(4000, 1), tooBig(4001, 2);
  ASSERT_FALSE(w.a->Send(3, 53, fits));
  ASSERT_TRUE(w.pumpUntil([&] { return w.messages() == 1; }));
  // std::get throws if the last item is not a message, so this also requires that nothing followed
  // it in the batch.
  const auto& m = std::get<SctpAssociation::Message>(w.atB.back());
  EXPECT_EQ(m.sid, 3);
  EXPECT_EQ(m.ppid, 53u);
  EXPECT_EQ(m.data, fits);

  ASSERT_FALSE(w.a->Send(3, 53, tooBig));
  ASSERT_TRUE(w.pumpUntil([&] { return bool(w.errB); }));
  EXPECT_EQ(w.errB.message(), "sctp: message exceeds 4000 bytes");
  // Still the one message from before: no part of the oversized one was handed out.
  EXPECT_EQ(w.messages(), 1u);
  w.a->Close();
  w.b->Close();
}

}  // namespace
}  // namespace torrent::webtorrent::webrtc
