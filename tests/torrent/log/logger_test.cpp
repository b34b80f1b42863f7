/*
 * Tests the logger through a handler that records what reaches it: the level, the rendered text
 * and the names. The cases cover deriving loggers, skipping work for levels no handler takes,
 * replacing the handlers in a shared cell, and finding the level attached to an error. Most build
 * a Logger over one or two Capture handlers, log through it, and then compare what each handler
 * saw.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "torrent/log/cell.h"
#include "torrent/log/error_level.h"
#include "torrent/log/logger.h"

namespace torrent::log {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

struct Seen {
  Level level;
  std::string text;
  std::vector<std::string> names;
};

// Records what it is given; enabled from minLevel up.
class Capture final : public Handler {
 public:
  explicit Capture(Level minLevel = Level::NotSet) : min_(minLevel) {}
  // Handle is const in the interface, so the list and its mutex are mutable. The text is rendered
  // here, so a record that never reaches a handler adds nothing to seen.
  void Handle(const Record& r) const override {
    std::lock_guard lock(mu_);
    seen.push_back({r.level, r.msg.Text(), {r.names.begin(), r.names.end()}});
  }
  bool Enabled(Level l) const override { return l >= min_; }

  mutable std::vector<Seen> seen;

 private:
  Level min_;
  mutable std::mutex mu_;
};

// Levels without a name of their own, negative ones included, come out as their number.
TEST(Level, ShortTexts) {
  const std::pair<Level, const char*> cases[] = {
      {Level::Debug, "DBG"},   {Level::Info, "INF"},     {Level::Warning, "WRN"},
      {Level::Error, "ERR"},   {Level::Critical, "CRT"}, {Level::NotSet, "NIL"},
      {static_cast<Level>(6), "6"}, {static_cast<Level>(-3), "-3"},
  };
  for (const auto& [l, want] : cases) EXPECT_EQ(ShortText(l), want);
}

// Contexts are put in front in the order they were added, the first outermost, each followed by a
// colon. Print and Printf take the logger's default level, which is Info for the base logger.
TEST(Logger, DerivedLoggersCarryNamesDefaultLevelAndContexts) {
  auto cap = std::make_shared<Capture>();
  const Logger base(std::vector<HandlerPtr>{cap});
  const Logger l = base.WithNames("torrent", "peer")
                       .WithDefaultLevel(Level::Debug)
                       .WithContextText("torrent abc")
                       .WithContextText("tracker client for \"udp://t\"");
  l.Printf("announce %d failed", 3);
  base.Print("plain");

  ASSERT_EQ(cap->seen.size(), 2u);
  EXPECT_EQ(cap->seen[0].level, Level::Debug);
  EXPECT_EQ(cap->seen[0].text, "torrent abc: tracker client for \"udp://t\": announce 3 failed");
  EXPECT_THAT(cap->seen[0].names, ElementsAre("torrent", "peer"));
  // The logger it came from is unchanged.
  EXPECT_EQ(cap->seen[1].level, Level::Info);
  EXPECT_EQ(cap->seen[1].text, "plain");
  EXPECT_THAT(cap->seen[1].names, IsEmpty());
}

// The counter shows whether the text was built at all: Debug is below the handler's Warning, so
// the callback must not run, while Error runs it exactly once.
TEST(Logger, FormatsOnlyForHandlersThatTakeTheLevel) {
  auto warnings = std::make_shared<Capture>(Level::Warning);
  const Logger l(std::vector<HandlerPtr>{warnings});
  int rendered = 0;
  const auto render = [&] {
    ++rendered;
    return std::string("costly");
  };
  l.LogLazy(Level::Debug, render);
  EXPECT_EQ(rendered, 0);
  EXPECT_FALSE(l.IsEnabledFor(Level::Info));
  l.LogLazy(Level::Error, render);
  EXPECT_EQ(rendered, 1);
  ASSERT_EQ(warnings->seen.size(), 1u);
  EXPECT_EQ(warnings->seen[0].text, "costly");
}

// Each handler filters for itself: the Info record reaches only the first, the Critical one both.
TEST(Logger, EveryEnabledHandlerGetsTheRecord) {
  auto all = std::make_shared<Capture>();
  auto errors = std::make_shared<Capture>(Level::Error);
  const Logger l(std::vector<HandlerPtr>{all, errors});
  l.Log(Level::Info, "i");
  l.Log(Level::Critical, "c");
  EXPECT_EQ(all->seen.size(), 2u);
  ASSERT_EQ(errors->seen.size(), 1u);
  EXPECT_EQ(errors->seen[0].text, "c");
  EXPECT_FALSE(Logger().IsEnabledFor(Level::Critical));  // no handlers: nothing to do
}

// A logger taken from the cell keeps the handlers it had at that time, so "a" still goes to the
// first handler. Only loggers fetched after SetHandlers write to the second.
TEST(LoggerCell, ReplacingHandlersDoesNotReachEarlierCopies) {
  auto first = std::make_shared<Capture>();
  auto second = std::make_shared<Capture>();
  LoggerCell cell(Logger(std::vector<HandlerPtr>{first}).WithNames("engine"));
  const Logger early = cell.Get().WithNames("early");
  cell.SetHandlers({second});
  early.Print("a");
  cell.Get().Print("b");
  ASSERT_EQ(first->seen.size(), 1u);
  EXPECT_EQ(first->seen[0].text, "a");
  ASSERT_EQ(second->seen.size(), 1u);
  EXPECT_EQ(second->seen[0].text, "b");
  EXPECT_THAT(second->seen[0].names, ElementsAre("engine"));  // names survive the replacement
}

// A level adds nothing to the message and leaves the cause findable with Is. It is also found
// through an error that wraps the tagged one with %w.
TEST(ErrorLevel, TaggedErrorsKeepTheirTextAndCause) {
  const ostrim::Error cause = ostrim::NewError("bad size");
  const ostrim::Error tagged = WithLevel(Level::Warning, cause);
  EXPECT_EQ(tagged.message(), "bad size");
  EXPECT_TRUE(ostrim::Is(tagged, cause));
  EXPECT_EQ(ErrorLevel(tagged), Level::Warning);

  const ostrim::Error wrapped = ostrim::Errorf("receiving chunk: %w", tagged);
  EXPECT_EQ(ErrorLevel(wrapped), Level::Warning);
  EXPECT_EQ(ErrorLevel(WithLevel(Level::Debug, wrapped)), Level::Debug);  // outermost wins

  // An untagged error and an empty one both have no level, which is different from having NotSet.
  // Tagging an empty error leaves it empty, so success does not turn into a failure.
  EXPECT_EQ(ErrorLevel(cause), std::nullopt);
  EXPECT_EQ(ErrorLevel(ostrim::Error()), std::nullopt);
  EXPECT_FALSE(WithLevel(Level::Error, ostrim::Error()));
}

}  // namespace
}  // namespace torrent::log
