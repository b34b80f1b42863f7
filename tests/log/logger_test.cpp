/*
 * Checks how a logger turns a call into a Record and which handler receives it. The call's
 * arguments are normalised into key and value pairs, the context of the logger's ancestors goes in
 * front, and the record is handed to the current handler. A child made with New uses its parent's
 * handler until it sets its own. Capture stands at the end of each chain and keeps the records for
 * inspection, also when several threads log at once.
 */
#include "log/logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "log/handlers.h"
#include "test_support.h"

namespace ostrim::log {
namespace {

using testing::Capture;
using testing::ctxText;

TEST(LoggerTest, NormalisesTheCallContext) {
  Capture cap;
  LoggerPtr l = NewLogger(cap.handler());
  l->Info("odd", "a");
  l->Info("map", Ctx{{"k", 1}});
  l->Info("map among others", Ctx{{"k", 1}}, "x");
  l->Info("empty map", Ctx{});
  l->Info("none");
  const auto rs = cap.records();
  ASSERT_EQ(rs.size(), 5u);
  // The lone key gets a nil value and an extra pair reports the repair, so the context still holds
  // complete pairs.
  EXPECT_EQ(ctxText(rs[0].ctx), "[a <nil> LOG_ERROR Normalized odd number of arguments by adding nil]");
  // A map that is the only argument is unpacked into pairs.
  EXPECT_EQ(ctxText(rs[1].ctx), "[k 1]");
  // Not expanded: the map is a key that is not a text.
  ASSERT_EQ(rs[2].ctx.size(), 2u);
  EXPECT_EQ(rs[2].ctx[0].kind(), Value::Kind::Ctx);
  EXPECT_EQ(ctxText(rs[2].ctx), "[map[k:1] x]");
  EXPECT_TRUE(rs[3].ctx.empty());
  EXPECT_TRUE(rs[4].ctx.empty());
}

TEST(LoggerTest, RecordCarriesLevelMessageKeyNamesAndCallSite) {
  Capture cap;
  LoggerPtr l = NewLogger(cap.handler());
  const auto before = std::chrono::system_clock::now();
  // The Warn call must stay on the line directly below, because the record's call site is compared
  // with this number.
  const int line = __LINE__ + 1;
  l->Warn("disk almost full", "free", 3);
  const auto rs = cap.records();
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs[0].lvl, LvlWarn);
  EXPECT_EQ(rs[0].msg, "disk almost full");
  EXPECT_EQ(rs[0].keyNames.time, "t");
  EXPECT_EQ(rs[0].keyNames.msg, "msg");
  EXPECT_EQ(rs[0].keyNames.lvl, "lvl");
  EXPECT_EQ(rs[0].call.line(), static_cast<unsigned>(line));
  EXPECT_EQ(rs[0].time.zone, Time::Zone::Local);
  EXPECT_GE(rs[0].time.instant, before);
}

// Crit comes first on purpose: the six later records can exist only if it logs and returns.
TEST(LoggerTest, EveryMethodLogsAtItsLevelAndCritReturns) {
  Capture cap;
  LoggerPtr l = NewLogger(cap.handler());
  l->Crit("m");
  l->Error("m");
  l->Warn("m");
  l->Info("m");
  l->Debug("m");
  l->Trace("m");
  // Log also accepts a level without a name.
  l->Log(Lvl{9}, "m");
  const auto rs = cap.records();
  ASSERT_EQ(rs.size(), 7u);
  const Lvl want[] = {LvlCrit, LvlError, LvlWarn, LvlInfo, LvlDebug, LvlTrace, Lvl{9}};
  for (std::size_t i = 0; i < rs.size(); ++i) EXPECT_EQ(rs[i].lvl, want[i]);
}

TEST(LoggerTest, ChildrenPrependTheirAncestorsContext) {
  Capture cap;
  LoggerPtr root = NewLogger(cap.handler());
  LoggerPtr child = root->New("b", 2);
  LoggerPtr grandchild = child->New("a", 1);
  LoggerPtr fromMap = root->New(Ctx{{"m", true}});
  grandchild->Info("x", "c", 3);
  child->Info("x", "d");
  fromMap->Info("x");
  const auto rs = cap.records();
  ASSERT_EQ(rs.size(), 3u);
  // Context runs from the oldest ancestor to the call itself. "b" stays ahead of "a", so the
  // logger does not sort keys.
  EXPECT_EQ(ctxText(rs[0].ctx), "[b 2 a 1 c 3]");
  // The odd argument is repaired within the call's own part, after the complete pair inherited
  // from the child.
  EXPECT_EQ(ctxText(rs[1].ctx), "[b 2 d <nil> LOG_ERROR Normalized odd number of arguments by adding nil]");
  EXPECT_EQ(ctxText(rs[2].ctx), "[m true]");
  // Logging through the child never changed the child's own context.
  child->Info("again");
  EXPECT_EQ(ctxText(cap.records()[3].ctx), "[b 2]");
}

TEST(LoggerTest, ChildrenFollowTheParentsHandlerUntilTheySetTheirOwn) {
  Capture first, second, own;
  LoggerPtr parent = NewLogger(first.handler());
  LoggerPtr follower = parent->New("who", "follower");
  LoggerPtr independent = parent->New("who", "independent");
  // From here on this child is cut off from its parent, and the swap below must not reach it.
  independent->SetHandler(own.handler());

  const HandlerPtr h = second.handler();
  // Both children already exist at this point, so the follower has to look up the parent's handler
  // when it logs and cannot rely on one copied at creation.
  parent->SetHandler(h);
  EXPECT_EQ(parent->GetHandler(), h);
  follower->Info("x");
  independent->Info("y");
  parent->Info("z");

  EXPECT_EQ(first.size(), 0u);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second.records()[0].msg, "x");
  EXPECT_EQ(second.records()[1].msg, "z");
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own.records()[0].msg, "y");
}

// Guards against a swap that works only for handlers the logger has not held before.
TEST(LoggerTest, SwappingBackToAnEarlierHandlerWorks) {
  Capture a, b;
  const HandlerPtr ha = a.handler(), hb = b.handler();
  LoggerPtr l = NewLogger(ha);
  l->SetHandler(hb);
  l->SetHandler(ha);
  EXPECT_EQ(l->GetHandler(), ha);
  l->Info("x");
  EXPECT_EQ(a.size(), 1u);
  EXPECT_EQ(b.size(), 0u);
}

TEST(LoggerTest, ADroppedRecordIsNeverBuilt) {
  // A value whose text form counts its uses: nothing converts or renders it when the level filter
  // drops the record before any lazy handler.
  std::atomic<int> lazyCalls{0};
  Capture cap;
  // The filter is outermost, so an Info record is dropped before the lazy handler sees it. Placed
  // the other way round, the value would be computed first, as the next test shows.
  LoggerPtr l = NewLogger(LvlFilterHandler(LvlWarn, LazyHandler(cap.handler())));
  l->Info("dropped", "v", Lazy([&] { return ++lazyCalls; }));
  EXPECT_EQ(lazyCalls.load(), 0);
  EXPECT_EQ(cap.size(), 0u);
  // The counter lives across both calls, so the captured 1 also confirms that the dropped record
  // did not run its function.
  l->Warn("kept", "v", Lazy([&] { return ++lazyCalls; }));
  EXPECT_EQ(lazyCalls.load(), 1);
  ASSERT_EQ(cap.size(), 1u);
  EXPECT_EQ(ctxText(cap.records()[0].ctx), "[v 1]");
}

TEST(LoggerTest, ALazyHandlerOutsideAFilterStillEvaluates) {
  int calls = 0;
  Capture cap;
  // Same handlers in reverse order: the value is computed for a record that the filter then drops,
  // at the cost of one wasted call.
  LoggerPtr l = NewLogger(LazyHandler(LvlFilterHandler(LvlWarn, cap.handler())));
  l->Info("dropped after evaluation", "v", Lazy([&] { return ++calls; }));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(cap.size(), 0u);
}

TEST(LoggerTest, HandlerReplacedWhileOthersLogLosesNoRecord) {
  Capture a, b;
  LoggerPtr l = NewLogger(a.handler());
  const HandlerPtr hb = b.handler();
  constexpr int kThreads = 4, kPerThread = 2000;
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t) {
    ts.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) l->Info("m", "i", i);
    });
  }
  // The swap falls at an arbitrary moment, possibly before or after most of the logging. How the
  // records split between the two captures is therefore not fixed.
  l->SetHandler(hb);
  for (auto& t : ts) t.join();
  // Only the sum is certain: 4 * 2000 = 8000. A lower number would mean a record was lost in the
  // swap, a higher one that it reached both handlers.
  EXPECT_EQ(a.size() + b.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

}  // namespace
}  // namespace ostrim::log
