/*
 * Pins down the text form of subscription identifiers, their uniqueness within and across threads,
 * and how a subscription hands errors to its reader through a closable queue.
 */
#include "rpc/subscription.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace ostrim::rpc {
namespace {

TEST(ID, FormOfFreshIdentifiers) {
  std::set<ID> seen;
  for (int i = 0; i < 2000; ++i) {
    const ID id = NewID();
    ASSERT_TRUE(id.starts_with("0x")) << id;
    // Sixteen bytes give at most 32 hex digits, plus two characters of prefix.
    ASSERT_LE(id.size(), 34u) << id;
    ASSERT_GE(id.size(), 3u) << id;
    ASSERT_EQ(id.find_first_not_of("0123456789abcdef", 2), std::string::npos) << id;
    ASSERT_TRUE(id == "0x0" || id[2] != '0') << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 2000u);
}

TEST(ID, LeadingZerosAreDropped) {
  std::array<std::uint8_t, 16> b{};
  EXPECT_EQ(idFromBytes(b), "0x0");
  b[15] = 0x0a;
  EXPECT_EQ(idFromBytes(b), "0xa");
  b[0] = 0x01;
  // Only leading zeros go: 01, fourteen zero bytes and 0a leave 1 + 28 + 2 = 31 digits.
  EXPECT_EQ(idFromBytes(b), "0x100000000000000000000000000000a");
  b.fill(0xff);
  EXPECT_EQ(idFromBytes(b), "0xffffffffffffffffffffffffffffffff");
}

TEST(ID, DistinctAcrossThreads) {
  std::vector<ID> a(500), b(500);
  std::thread t([&] {
    for (auto& id : a) id = NewID();
  });
  for (auto& id : b) id = NewID();
  t.join();
  std::set<ID> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  EXPECT_EQ(all.size(), 1000u);
}

TEST(Subscription, JSONAndErrorQueue) {
  Subscription s("0x1f", "eth");
  EXPECT_EQ(s.MarshalJSON().value(), R"("0x1f")");
  EXPECT_EQ(s.Namespace(), "eth");
  const Error gone = NewError("subscription ended");
  std::thread t([q = s.Err(), gone] {
    q->push(gone);
    q->close();
  });
  // Either thread may get here first, so receive has to wait for the push. An error queued before
  // the close is still delivered; only then does nullopt mark the end.
  EXPECT_EQ(s.Err()->receive(), std::optional<Error>(gone));
  t.join();
  EXPECT_EQ(s.Err()->receive(), std::nullopt);
  s.Err()->push(gone);  // after close: dropped
  EXPECT_EQ(s.Err()->tryReceive(), std::nullopt);
}

}  // namespace
}  // namespace ostrim::rpc
