/*
 * Chains the handlers that filter, compute lazy values, fan out and write, and checks what reaches
 * the end of each chain. The end is a Capture that keeps records, a function handler, or a
 * MemoryWriter that keeps text and can be told to fail. Log takes the record by mutable reference
 * and passes it on, so a change made by one handler is seen by those after it. The returned Error
 * converts to false when nothing went wrong.
 */
#include "log/handlers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <tuple>

#include "log/formats.h"
#include "log/logger.h"
#include "test_support.h"

namespace ostrim::log {
namespace {

using testing::Capture;
using testing::ctxText;
using testing::makeRecord;
using testing::MemoryWriter;

// A smaller number is more severe, from 0 for LvlCrit to 5 for LvlTrace, and the maximum itself
// passes. A maximum of 7 is above every named level and lets all six through.
TEST(HandlersTest, LvlFilterPassesTheMaximumAndMoreSevere) {
  struct Case {
    Lvl max;
    std::vector<Lvl> passed;
  } cases[] = {
      {LvlWarn, {LvlCrit, LvlError, LvlWarn}},
      {LvlTrace, {LvlCrit, LvlError, LvlWarn, LvlInfo, LvlDebug, LvlTrace}},
      {LvlCrit, {LvlCrit}},
      {Lvl{7}, {LvlCrit, LvlError, LvlWarn, LvlInfo, LvlDebug, LvlTrace}},
  };
  for (const Case& c : cases) {
    Capture cap;
    const HandlerPtr h = LvlFilterHandler(c.max, cap.handler());
    for (std::int64_t l = 0; l <= 5; ++l) {
      Record r = makeRecord(Lvl{l}, "m");
      // A filtered-out record counts as success, not as an error.
      EXPECT_FALSE(h->Log(r));
      // enabled must give the same answer as the filter itself, here without a record at hand.
      EXPECT_EQ(h->enabled(Lvl{l}), l <= static_cast<std::int64_t>(c.max));
    }
    std::vector<Lvl> got;
    for (const Record& r : cap.records()) got.push_back(r.lvl);
    EXPECT_EQ(got, c.passed) << "max " << String(c.max);
  }
}

TEST(HandlersTest, FilterUsesThePredicate) {
  Capture cap;
  const HandlerPtr h =
      FilterHandler([](const Record& r) { return r.msg.starts_with("keep"); }, cap.handler());
  Record a = makeRecord(LvlInfo, "keep me"), b = makeRecord(LvlInfo, "drop me");
  EXPECT_FALSE(h->Log(a));
  EXPECT_FALSE(h->Log(b));
  ASSERT_EQ(cap.size(), 1u);
  EXPECT_EQ(cap.records()[0].msg, "keep me");
}

TEST(HandlersTest, LazyValuesAreComputedInPlace) {
  Capture cap;
  const HandlerPtr h = LazyHandler(cap.handler());
  Record r = makeRecord(LvlInfo, "m",
                        {"one", Lazy([] { return 42; }), "two", Lazy([] {
                           // Several results become one array value, so the context keeps its
                           // alternation of keys and values.
                           return std::make_tuple(std::string("x"), 1.5);
                         }),
                         Lazy([] { return 1; }), "a lazy key is left alone"});
  EXPECT_FALSE(h->Log(r));
  const Record got = cap.records().at(0);
  // Only the first 22 characters are compared; after them comes the printed form of the lazy key
  // that was not evaluated.
  EXPECT_EQ(ctxText(got.ctx).substr(0, 22), "[one 42 two [x 1.5] {0");
  // Keys sit at even positions, so the third pair's key is at index 4.
  EXPECT_EQ(got.ctx[2 * 2].kind(), Value::Kind::Lazy);
  EXPECT_EQ(got.ctx[3].kind(), Value::Kind::Array);
}

TEST(HandlersTest, FailedLazyValuesBecomeTheirErrorsAndOneBadLazyPair) {
  Capture cap;
  const HandlerPtr h = LazyHandler(cap.handler());
  Record r = makeRecord(LvlInfo, "m",
                        {"a", Lazy(), "b", Lazy([] {}), "c", Lazy([](int x) { return x; })});
  EXPECT_FALSE(h->Log(r));
  const Record got = cap.records().at(0);
  // Three pairs are six entries, and the marker pair makes eight. It is added once for the record,
  // although three values failed.
  ASSERT_EQ(got.ctx.size(), 8u);
  EXPECT_EQ(got.ctx[1].error().message(), "INVALID_LAZY, not func: <nil>");
  // Only the beginning is compared, because the text after 0x is not fixed.
  EXPECT_TRUE(got.ctx[3].error().message().starts_with("INVALID_LAZY, no func return val: 0x"));
  EXPECT_TRUE(got.ctx[5].error().message().starts_with("INVALID_LAZY, func takes args: 0x"));
  EXPECT_EQ(ctxText({got.ctx[6], got.ctx[7]}), "[LOG_ERROR bad lazy]");

  // As the formats show it: the error text, then the marker pair.
  Record one = makeRecord(LvlInfo, "m", {"a", Lazy()});
  // The check runs inside the final handler, where the record already holds the computed errors.
  const HandlerPtr stream = LazyHandler(FuncHandler([](Record& rec) {
    EXPECT_EQ(TerminalFormatNoColor()->format(rec),
              "[INFO] [03-07|14:05:09.042] m                                        "
              "a=\"INVALID_LAZY, not func: <nil>\" LOG_ERROR=\"bad lazy\"\n");
    return ostrim::Error();
  }));
  EXPECT_FALSE(stream->Log(one));
}

TEST(HandlersTest, MultiHidesFailuresAndStillFeedsEveryHandler) {
  auto failing = std::make_shared<MemoryWriter>(/*fail=*/true);
  auto working = std::make_shared<MemoryWriter>();
  const HandlerPtr bad = StreamHandler(failing, TerminalFormatNoColor());
  const HandlerPtr good = StreamHandler(working, TerminalFormatNoColor());
  Record r = makeRecord(LvlInfo, "m");
  // Called on its own, the stream handler passes the writer's error back; this is the contrast to
  // the multi handler below.
  const ostrim::Error direct = bad->Log(r);
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct.message(), "disk on fire");

  const HandlerPtr multi = MultiHandler({bad, good});
  // The failing handler stands first, so this shows both that its error is swallowed and that the
  // next one still runs.
  EXPECT_FALSE(multi->Log(r));
  EXPECT_EQ(working->text(), "[INFO] [03-07|14:05:09.042] m \n");
}

TEST(HandlersTest, MultiSharesTheRecordSoLaterBranchesSeeComputedValues) {
  int calls = 0;
  Capture cap;
  // The first branch computes the value in the shared record and throws the record away. The
  // capturing branch has no lazy handler of its own, yet sees 1.
  const HandlerPtr multi = MultiHandler({LazyHandler(FuncHandler([](Record&) {
                                           return ostrim::Error();
                                         })),
                                         cap.handler()});
  Record r = makeRecord(LvlInfo, "m", {"v", Lazy([&] { return ++calls; })});
  EXPECT_FALSE(multi->Log(r));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ctxText(cap.records().at(0).ctx), "[v 1]");
}

TEST(HandlersTest, StreamHandlerWritesEachRecordWholeWithOneWrite) {
  auto w = std::make_shared<MemoryWriter>();
  LoggerPtr l = NewLogger(StreamHandler(w, TerminalFormatNoColor()));
  constexpr int kThreads = 6, kPerThread = 300;
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by copy because the loop variable changes while the threads
    // run; the rest can be references, since the threads are joined before the locals end.
    ts.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        l->Info("concurrent record", "thread", t, "i", i, "pad", std::string(100, 'x'));
      }
    });
  }
  for (auto& t : ts) t.join();
  // 6 * 300 = 1800 records must mean 1800 writes, so no line is written in parts.
  EXPECT_EQ(w->writes(), kThreads * kPerThread);
  std::istringstream lines(w->text());
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    ++n;
    ASSERT_TRUE(line.starts_with("[INFO] [")) << line;
    // The long padding at the end of each record would expose lines that were mixed or cut short.
    ASSERT_TRUE(line.ends_with(" pad=" + std::string(100, 'x'))) << line;
  }
  EXPECT_EQ(n, kThreads * kPerThread);
}

}  // namespace
}  // namespace ostrim::log
