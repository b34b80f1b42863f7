/*
 * Follows log records from the torrent engine through the adapter to the node's root logger. The
 * fixture swaps the root's handler for one that collects records. The routing tests pass records
 * straight to the adapter and look at the level, text and context that come out, while the
 * start-up tests call init() and log through the engine's own loggers. Root handler and default
 * engine logger are shared by the whole process, so the fixture restores the former, and loggers
 * have to be derived on the right side of init().
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/format.h"
#include "downloader/downloadercfg/adapter.h"
#include "log/handler.h"
#include "log/handlers.h"
#include "log/root.h"
#include "torrent/log/cell.h"
#include "torrent/utp/logger.h"

namespace ostrim::downloader::downloadercfg {
namespace {

using torrent::log::Level;
using testing::ElementsAre;
using testing::IsEmpty;

// One record as the root received it. Context keys and values lie flat in ctx, rendered as text,
// so that they compare as strings whatever their type was.
struct Seen {
  log::Lvl lvl;
  std::string msg;
  std::vector<std::string> ctx;
};

// Collects what reaches the root logger, and puts the root's handler back afterwards.
class RootCapture : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = log::Root()->GetHandler();
    // The handler captures this and must not outlive the fixture; TearDown puts the saved one back
    // before the object is destroyed.
    log::Root()->SetHandler(log::FuncHandler([this](log::Record& r) {
      Seen s{r.lvl, r.msg, {}};
      for (const log::Value& v : r.ctx) s.ctx.push_back(Sprintf("%v", v));
      // The record is converted before the lock is taken, so the mutex covers only the shared
      // list.
      std::lock_guard lock(mu_);
      seen_.push_back(std::move(s));
      return Error();
    }));
  }
  void TearDown() override { log::Root()->SetHandler(saved_); }

  std::vector<Seen> take() {
    std::lock_guard lock(mu_);
    // Empties the list while reading it, so that each call sees only what arrived since the last
    // one.
    return std::exchange(seen_, {});
  }

  // Calls the adapter directly, without an engine logger in between, and requires exactly one
  // record to come out. The expectation does not end the test, so an empty result returns a blank
  // Seen where front() would be undefined.
  Seen route(Level l, const std::string& text) {
    adapterHandler().Handle(torrent::log::Record{torrent::log::Msg(text), l, {}});
    std::vector<Seen> got = take();
    EXPECT_EQ(got.size(), 1u) << text;
    return got.empty() ? Seen{} : got.front();
  }

 private:
  log::HandlerPtr saved_;
  std::mutex mu_;
  std::vector<Seen> seen_;
};

using AdapterRouting = RootCapture;

TEST_F(AdapterRouting, PlainRecordsKeepTheirLevel) {
  struct Case {
    Level level;
    log::Lvl want;
  };
  for (const Case& c : {Case{Level::Debug, log::LvlDebug}, Case{Level::Info, log::LvlInfo},
                        Case{Level::Warning, log::LvlWarn}, Case{Level::Error, log::LvlError},
                        // engine criticals are not the node's crit
                        Case{Level::Critical, log::LvlError}}) {
    const Seen s = route(c.level, "peer did something");
    EXPECT_EQ(s.lvl, c.want) << torrent::log::ShortText(c.level);
    EXPECT_EQ(s.msg, "peer did something");
    EXPECT_THAT(s.ctx, IsEmpty());
  }
}

TEST_F(AdapterRouting, UnknownLevelsGoToInfoWithPrefixAndOrigin) {
  // The node has no counterpart for this level, so the record goes out as info, and the pair "or"
  // keeps the original level: NIL for NotSet, the bare number for a value without a name, such as
  // 42 below.
  Seen s = route(Level::NotSet, "something odd");
  EXPECT_EQ(s.lvl, log::LvlInfo);
  EXPECT_EQ(s.msg, "[downloader] something odd");
  EXPECT_THAT(s.ctx, ElementsAre("torrent_log_type", "unknown", "or", "NIL"));

  s = route(static_cast<Level>(42), "something odd");
  EXPECT_THAT(s.ctx, ElementsAre("torrent_log_type", "unknown", "or", "42"));
}

// Every routine substring of every row, as the engine writes it.
TEST_F(AdapterRouting, RoutineRecordsAreDemotedToTrace) {
  // ctx is what the demoted record should carry. Trace hides the original level, so most rows
  // expect it back as a lvl pair.
  struct Row {
    Level level;
    std::vector<std::string> substrings;
    std::vector<std::string> ctx;
  };
  const std::vector<Row> rows = {
      {Level::Debug,
       {"completion change", "hashed piece", "set torrent=", "all initial dials failed",
        "local and remote peer ids are the same", "connection at", "don't want conns right now",
        "is mutually complete", "sending PEX message", "received pex message", "announce to",
        "announcing to", "EOF", "closed", "connection reset by peer",
        "use of closed network connection", "broken pipe", "inited with remoteAddr"},
       {"lvl", "DBG"}},
      {Level::Info, {"EOF"}, {"lvl", "INF"}},
      // Demoted warnings carry no level pair.
      {Level::Warning,
       {"EOF", "requested chunk too long", "banned ip", "banning webseed", "TrackerClient closed",
        "being sole dirtier of piece", "webrtc conn for unloaded torrent",
        "could not find offer for id", "received invalid reject", "reservation cancelled"},
       {}},
      {Level::Error, {"EOF", "short write", "disabling data download"}, {"lvl", "ERR"}},
      {Level::Critical, {"EOF", "torrent closed", "don't want conns"}, {"lvl", "CRT"}},
      {Level::NotSet, {"EOF", "unhandled response status", "error doing webseed request"},
       {"lvl", "NIL"}},
  };
  for (const Row& row : rows) {
    for (const std::string& sub : row.substrings) {
      // Text on both sides makes sure the adapter searches the whole message and does not compare
      // it or only its start.
      const std::string text = "x: " + sub + " :y";  // anywhere in the text
      const Seen s = route(row.level, text);
      EXPECT_EQ(s.lvl, log::LvlTrace) << text;
      // For the NotSet row this means that the search for routine text comes before the handling
      // of unknown levels.
      EXPECT_EQ(s.msg, text);  // never the unknown-level prefix
      EXPECT_EQ(s.ctx, row.ctx) << text;
    }
  }
}

TEST_F(AdapterRouting, SubstringsAreCaseSensitiveAndMatchInsideWords) {
  // EOFs contains EOF, which is enough to demote the record; word boundaries play no part. The
  // next two lines differ from a listed substring only in case and keep their level.
  EXPECT_EQ(route(Level::Info, "unexpected EOFs").lvl, log::LvlTrace);
  EXPECT_EQ(route(Level::Warning, "Banned IP 1.2.3.4").lvl, log::LvlWarn);
  EXPECT_EQ(route(Level::Info, "eof").lvl, log::LvlInfo);
  // Each row has its own list: "closed" only demotes debug records.
  EXPECT_EQ(route(Level::Info, "peer connection closed").lvl, log::LvlInfo);
  EXPECT_EQ(route(Level::Debug, "peer connection closed").lvl, log::LvlTrace);
}

TEST_F(RootCapture, InstalledAtStartUp) {
  // Has to be derived before init(), since the last check of this test needs a logger that copied
  // the earlier handlers.
  const torrent::log::Logger before = torrent::log::Default().Get().WithNames("early");
  (void)torrent::utp::Logger();  // the binding derives its logger in its own start-up

  // The second call must change nothing: a handler added twice would break the count of one below
  // and deliver each record twice.
  init();
  init();

  // The default logger's only handler is the adapter; records arrive on the root logger.
  const torrent::log::Logger engine = torrent::log::Default().Get().WithNames("torrent");
  ASSERT_EQ(engine.Handlers().size(), 1u);
  // The format is filled in before the record reaches the root, where %q has put the text in
  // quotes.
  engine.Levelf(Level::Warning, "tracker %q said %d", "udp://t", 7);
  std::vector<Seen> got = take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].lvl, log::LvlWarn);
  EXPECT_EQ(got[0].msg, "tracker \"udp://t\" said 7");

  // The uTP binding says nothing at all.
  const torrent::log::Logger utp = torrent::utp::Logger().Get();
  // Asking whether a level is enabled and logging in spite of the answer are both tried; neither
  // may let a record through.
  for (Level l : {Level::Debug, Level::Info, Level::Warning, Level::Error, Level::Critical}) {
    EXPECT_FALSE(utp.IsEnabledFor(l));
    utp.Log(l, "utp went wrong");
  }
  EXPECT_THAT(take(), IsEmpty());

  // A logger derived before installation keeps the handlers it copied.
  ASSERT_EQ(before.Handlers().size(), 1u);
  // The handlers are compared by identity, which shows that installation replaced the default
  // logger's handler and left the copy in the older logger alone.
  EXPECT_NE(before.Handlers()[0], engine.Handlers()[0]);
}

TEST_F(RootCapture, DroppedLevelsAreNeverFormatted) {
  init();
  // Only errors pass the root now: a debug record is neither shown nor rendered.
  log::Root()->SetHandler(log::LvlFilterHandler(log::LvlError, log::FuncHandler([](log::Record&) {
                                                  return Error();
                                                })));
  const torrent::log::Logger engine = torrent::log::Default().Get();
  // The filter was set after init(), so the engine has to consult the root's present handler and
  // cannot rely on a level stored at installation.
  EXPECT_FALSE(engine.IsEnabledFor(Level::Debug));
  bool rendered = false;
  // The callback stands for costly formatting. It sets the flag if it runs at all, which must not
  // happen for a level the root drops.
  engine.LogLazy(Level::Debug, [&] {
    rendered = true;
    return std::string("hashed piece 3");
  });
  EXPECT_FALSE(rendered);
  // Engine criticals arrive as errors, and the filter lets errors pass.
  EXPECT_TRUE(engine.IsEnabledFor(Level::Critical));
}

}  // namespace
}  // namespace ostrim::downloader::downloadercfg
