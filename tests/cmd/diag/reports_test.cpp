// The report actions: renderings, and the real diag executable against the sample node.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/context.h"
#include "cmd/diag/db.h"
#include "cmd/diag/downloader.h"
#include "cmd/diag/stages.h"
#include "cmd/diag/util.h"
#include "httpclient/client.h"
#include "process.h"
#include "sample_node_process.h"

namespace ostrim::cmd::diag {
namespace {

using ostrim::testing::ProcessResult;
using ostrim::testing::SampleNode;

std::string urlOf(const SampleNode& node, const std::string& path) {
  return "http://" + node.addr() + path;
}

ProcessResult runDiag(const std::vector<std::string>& args) {
  return ostrim::testing::runProcess(OSTRIM_DIAG_EXE, args, {"PATH=/usr/bin:/bin"});
}

// ---------------------------------------------------------------------------------------------
// Renderings

TEST(DownloaderText, ProgressBar) {
  struct Case {
    std::uint64_t downloaded, total;
    int hashes;
  };
  const Case cases[] = {
      {0, 0, 49},   {50, 100, 24}, {1, 100, 0},  {4, 100, 1},
      {99, 100, 48}, {200, 100, 49}, {0, 100, 0},
  };
  for (const auto& c : cases) {
    const std::string bar = downloader::progressBar(c.downloaded, c.total);
    ASSERT_EQ(bar.size(), 51u);
    EXPECT_EQ(bar, "[" + std::string(c.hashes, '#') + std::string(49 - c.hashes, '.') + "]")
        << c.downloaded << "/" << c.total;
  }
}

TEST(DownloaderText, EmptyReportShowsAFullBarAndNoRate) {
  EXPECT_EQ(downloader::renderText({}),
            "-------------------Snapshot Download-------------------\n"
            "Download: [#################################################] 0B / 0B\n"
            "Time left: 999hrs:99m\n");
}

TEST(Util, CalculateTime) {
  struct Case {
    std::uint64_t left, rate;
    const char* want;
  };
  const Case cases[] = {{0, 0, "999hrs:99m"}, {7384, 1, "2hrs:3m"}, {3900, 1, "1hrs:5m"},
                        {0, 5, "0hrs:0m"},     {59, 1, "0hrs:0m"},  {360000, 1, "100hrs:0m"}};
  for (const auto& c : cases) EXPECT_EQ(util::CalculateTime(c.left, c.rate), c.want);
}

TEST(Util, PathEscapeKeepsSegmentSafeCharacters) {
  EXPECT_EQ(util::PathEscape("chain-data_1.db~"), "chain-data_1.db~");
  EXPECT_EQ(util::PathEscape("a/b c?d;e,f"), "a%2Fb%20c%3Fd%3Be%2Cf");
  EXPECT_EQ(util::PathEscape("$&+:=@"), "$&+:=@");
  EXPECT_EQ(util::PathEscape("\xC3\xA9"), "%C3%A9");
}

TEST(StagesText, MarksCompletedRunningQueued) {
  diagnostics::SyncStages s;
  s.StagesList = std::vector<std::string>{"A", "B", "C", "D", "E"};
  s.CurrentStage = 2;
  EXPECT_EQ(stages::renderText(s),
            "-------------------Stages-------------------\n"
            "[A] - Completed\n[B] - Completed\n[C] - Running\n[D] - Queued\n[E] - Queued\n");
  s.CurrentStage = 9;
  EXPECT_EQ(stages::renderText(s),
            "-------------------Stages-------------------\n"
            "[A] - Completed\n[B] - Completed\n[C] - Completed\n[D] - Completed\n[E] - Completed\n");
  s.CurrentStage = std::uint64_t{1} << 63;  // read as a negative position
  EXPECT_EQ(stages::renderText(s),
            "-------------------Stages-------------------\n"
            "[A] - Queued\n[B] - Queued\n[C] - Queued\n[D] - Queued\n[E] - Queued\n");
  EXPECT_EQ(stages::renderText({}), "-------------------Stages-------------------\n");
}

TEST(DatabasesText, ColumnsAndTitles) {
  const std::string longName(61, 'n');
  const std::vector<db::DBInfo> dbs{
      {"abcd", {{"T1", 12, 2048}, {"AVeryLongTableNameThatOverflows1234", 0, 1}}, 12, "2.0KB"},
      {longName, {}, 0, "0B"},
  };
  // A title is the name between blanks, in bold on a terminal; the columns are the same.
  const struct {
    db::Titles titles;
    std::string on, off;
  } styles[] = {{db::Titles::Bold, "\x1b[1m ", " \x1b[0m"}, {db::Titles::Plain, " ", " "}};
  for (const auto& style : styles) {
    EXPECT_EQ(db::renderDBsInfo(dbs, style.titles),
              "\n"
              "------------------------DBs-------------------\n"
              "DB Name             Keys Count            Size\n"
              "----------------------------------------------\n"
              "abcd                12                    2.0KB\n" +
                  longName + "0                     0B\n"
                  "\n\n" +
                  std::string(28, '-') + style.on + "abcd" + style.off + std::string(28, '-') +
                  "\n"
                  "Table Name                        Keys Count            Size\n"
                  "------------------------------------------------------------\n"
                  "T1                                12                    2.0KB\n"
                  "AVeryLongTableNameThatOverflows12340                     1B\n"
                  "\n" +
                  style.on + longName + style.off + "\n"
                  "Table Name                        Keys Count            Size\n"
                  "------------------------------------------------------------\n"
                  "\n");
  }
}

TEST(DatabasesText, ALongReportGoesOutInBoundedPieces) {
  // A huge answer must not be rendered whole in memory before it is written.
  db::DBInfo big{"big", {}, 0, "0B"};
  for (int i = 0; i < 5000; ++i) big.tables.push_back({"Table" + std::to_string(i), i, 1});
  std::vector<std::string> pieces;
  db::writeDBsInfo({big}, db::Titles::Bold,
                   [&](std::string_view piece) { pieces.emplace_back(piece); });
  ASSERT_GT(pieces.size(), 3u);
  std::string joined;
  for (const std::string& p : pieces) {
    EXPECT_LE(p.size(), (64u << 10) + 100);
    joined += p;
  }
  EXPECT_EQ(joined, db::renderDBsInfo({big}, db::Titles::Bold));
  EXPECT_TRUE(joined.ends_with("Table4999                         4999                  1B\n\n"));
}

TEST(DatabasesText, PopulatedDropsEmptyTablesAndDatabasesButKeepsTotals) {
  std::vector<db::DBInfo> dbs{
      {"mixed", {{"a", 0, 10}, {"b", 3, 20}, {"c", 0, 30}}, 3, "60B"},
      {"empty", {{"x", 0, 5}}, 0, "5B"},
  };
  const auto out = db::populatedOnly(dbs);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].name, "mixed");
  ASSERT_EQ(out[0].tables.size(), 1u);
  EXPECT_EQ(out[0].tables[0].Name, "b");
  EXPECT_EQ(out[0].size, "60B");
}

// ---------------------------------------------------------------------------------------------
// The HTTP helper in process

TEST(HttpGet, BodyLargerThanTheLimitIsAnError) {
  SampleNode node({"--big", "snapshot-sync=4096"});
  util::HttpGetOptions opts;
  opts.maxBody = 1024;
  const std::string url = urlOf(node, "/debug/snapshot-sync");
  auto r = util::HttpGet(Context::Background(), url, opts);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Get \"" + url + "\": response body larger than 1024 bytes");
  opts.maxBody = 4096;
  r = util::HttpGet(Context::Background(), url, opts);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->body.size(), 4096u);
}

TEST(HttpGet, CancellationEndsAHungRequestAtOnce) {
  SampleNode node({"--hang", "snapshot-sync"});
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  const auto r = util::HttpGet(ctx, urlOf(node, "/debug/snapshot-sync"));
  const auto took = std::chrono::steady_clock::now() - start;
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrCanceled())) << r.error().message();
  EXPECT_LT(took, std::chrono::milliseconds(900));  // not the 1 s poll period, nor the timeout
}

TEST(HttpGet, TimeoutCoversTheWholeExchange) {
  SampleNode node({"--hang", "snapshot-sync"});
  util::HttpGetOptions opts;
  opts.timeout = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  const auto r = util::HttpGet(Context::Background(), urlOf(node, "/debug/snapshot-sync"), opts);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("timed out"), std::string::npos) << r.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(HttpGet, TimeoutCoversASlowBody) {
  // The header arrives at once; the body comes a byte at a time, far slower than the timeout.
  SampleNode node({"--trickle", "snapshot-sync=50"});
  util::HttpGetOptions opts;
  opts.timeout = std::chrono::milliseconds(500);
  const auto start = std::chrono::steady_clock::now();
  const auto r = util::HttpGet(Context::Background(), urlOf(node, "/debug/snapshot-sync"), opts);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("timed out"), std::string::npos) << r.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(HttpGet, AlreadyCancelledContextSendsNothing) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  const auto r = util::HttpGet(ctx, "http://127.0.0.1:1/debug/dbs");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Get \"http://127.0.0.1:1/debug/dbs\": context canceled");
}

// ---------------------------------------------------------------------------------------------
// The diag executable against the sample node

const char* const kDownloadText =
    "-------------------Snapshot Download-------------------\n"
    "Download: [############.....................................] 296.2GB / 1.0TB\n"
    "Time left: 2hrs:10m\n";

TEST(DiagReports, TextAndJsonOfEveryCommand) {
  SampleNode node;
  const std::string da = node.addr();
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string stagesText =
      "-------------------Stages-------------------\n"
      "[OtterSync] - Running\n[Headers] - Queued\n[BlockHashes] - Queued\n[Bodies] - Queued\n"
      "[Senders] - Queued\n[Execution] - Queued\n[HashState] - Queued\n"
      "[IntermediateHashes] - Queued\n[CallTraces] - Queued\n[AccountHistoryIndex] - Queued\n"
      "[StorageHistoryIndex] - Queued\n[LogIndex] - Queued\n[TxLookup] - Queued\n"
      "[Finish] - Queued\n";
  const std::string stagesJson =
      R"(["OtterSync","Headers","BlockHashes","Bodies","Senders","Execution","HashState",)"
      R"("IntermediateHashes","CallTraces","AccountHistoryIndex","StorageHistoryIndex",)"
      R"("LogIndex","TxLookup","Finish"])"
      "\n";
  const std::string downloadJsonStart =
      R"({"downloaded":318093812736,"total":1138211758080,"totalTime":1843.25,)"
      R"("downloadRate":104857600,"uploadRate":2097152,"peers":41,"files":1247,)"
      R"("connections":96,"alloc":1288490188,"sys":4294967296,"downloadFinished":false,)"
      R"("segmentsDownloading":{"v1-017500-018000-headers.seg":{"name":"v1-017500-018000-headers.seg",)"
      R"("totalBytes":536870912,"downloadedBytes":536870912,"webseeds":[],"peers":null},)";
  const std::string populatedJson =
      R"([{"name":"chaindata","tables":[{"Name":"AccountChangeSet","Count":918237645,"Size":64424509440},)"
      R"({"Name":"BlockBody","Count":18500000,"Size":2147483648},)"
      R"({"Name":"CanonicalHeader","Count":18500000,"Size":1073741824},)"
      R"({"Name":"PlainState","Count":245018833,"Size":41875931136},)"
      R"({"Name":"TxSender","Count":2104857600,"Size":48318382080}],"count":3305114078,"size":"147.0GB"},)"
      R"({"name":"txpool","tables":[{"Name":"PoolTransaction","Count":5120,"Size":10485760}],)"
      R"("count":5120,"size":"10.0MB"},{"name":"downloader","tables":[)"
      R"({"Name":"BittorrentCompletion","Count":1247,"Size":1048576},)"
      R"({"Name":"BittorrentInfo","Count":1247,"Size":524288}],"count":2494,"size":"1.5MB"}])"
      "\n";
  const Case cases[] = {
      {{"downloader", "--debug.addr", da}, kDownloadText},
      {{"dl", "--da", da, "-o", "text", "extra", "words"}, kDownloadText},
      {{"stages", "current", "--da", da}, stagesText},
      {{"st", "c", "--da", da, "--output", "json"}, stagesJson},
      {{"dbs", "pop", "--da", da, "-o", "json"}, populatedJson},
  };
  for (const auto& c : cases) {
    const ProcessResult r = runDiag(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0] << " " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
  }
  const ProcessResult dl = runDiag({"downloader", "--da", da, "-o", "json"});
  EXPECT_EQ(dl.status, 0);
  EXPECT_EQ(dl.out.rfind(downloadJsonStart, 0), 0u) << dl.out;
  EXPECT_TRUE(dl.out.ends_with(",\"torrentMetadataReady\":1247}\n")) << dl.out;
}

TEST(DiagReports, DatabasesAllText) {
  SampleNode node;
  const ProcessResult r = runDiag({"databases", "all", "--da", node.addr()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string want =
      "\n------------------------DBs-------------------\n"
      "DB Name             Keys Count            Size\n"
      "----------------------------------------------\n"
      "chaindata           3305114078            147.0GB\n"
      "txpool              5120                  10.0MB\n"
      "downloader          2494                  1.5MB\n"
      "polygon-bridge      0                     8.0KB\n"
      "\n\n"
      "------------------------- chaindata -------------------------\n"
      "Table Name                        Keys Count            Size\n"
      "------------------------------------------------------------\n"
      "AccountChangeSet                  918237645             60.0GB\n"
      "BlockBody                         18500000              2.0GB\n"
      "CanonicalHeader                   18500000              1.0GB\n"
      "Code                              0                     8.0KB\n"
      "PlainState                        245018833             39.0GB\n"
      "TxSender                          2104857600            45.0GB\n"
      "\n"
      "--------------------------- txpool ---------------------------\n"
      "Table Name                        Keys Count            Size\n"
      "------------------------------------------------------------\n"
      "PoolTransaction                   5120                  10.0MB\n"
      "RecentLocalTransaction            0                     4.0KB\n"
      "\n"
      "------------------------- downloader -------------------------\n"
      "Table Name                        Keys Count            Size\n"
      "------------------------------------------------------------\n"
      "BittorrentCompletion              1247                  1.0MB\n"
      "BittorrentInfo                    1247                  512.0KB\n"
      "\n"
      "----------------------- polygon-bridge -----------------------\n"
      "Table Name                        Keys Count            Size\n"
      "------------------------------------------------------------\n"
      "BorEvents                         0                     4.0KB\n"
      "BorEventNums                      0                     4.0KB\n"
      "\n";
  EXPECT_EQ(r.out, want);
}

// Bold titles are for a person at a terminal: a file or a pipe gets plain text, and so does a
// terminal when NO_COLOR asks for it (any value but the empty text).
TEST(DiagReports, DatabasesTitlesAreBoldOnlyOnATerminal) {
  SampleNode node;
  using ostrim::testing::StdoutKind;
  const struct {
    StdoutKind stdoutKind;
    std::string env;
    bool bold;
  } cases[] = {
      {StdoutKind::Pipe, "", false},
      {StdoutKind::Terminal, "", true},
      {StdoutKind::Terminal, "NO_COLOR=1", false},
      {StdoutKind::Terminal, "NO_COLOR=", true},
      {StdoutKind::Pipe, "NO_COLOR=", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.stdoutKind == StdoutKind::Terminal ? "terminal" : "pipe")
                                      << " " << c.env);
    std::vector<std::string> env{"PATH=/usr/bin:/bin"};
    if (!c.env.empty()) env.push_back(c.env);
    const ProcessResult r = ostrim::testing::runProcess(
        OSTRIM_DIAG_EXE, {"dbs", "pop", "--da", node.addr()}, env, c.stdoutKind);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string rule(27, '-');
    const std::string title = c.bold ? "\x1b[1m txpool \x1b[0m" : " txpool ";
    EXPECT_NE(r.out.find("\n" + rule + title + rule + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b') != std::string::npos, c.bold) << r.out;
    // The terminal passes the text unchanged: no "\r" is added before a line's end.
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
  }
}

TEST(DiagReports, FailuresAreErrorsWithExitStatusOne) {
  struct Case {
    std::vector<std::string> nodeArgs;
    std::vector<std::string> diagArgs;
    std::string path;
    std::string errTail;  // after `Get "URL"`
  };
  const Case cases[] = {
      {{"--status", "snapshot-sync=404", "--body", "snapshot-sync=404 page not found"},
       {"downloader"}, "/debug/snapshot-sync", ": unexpected status 404 Not Found\n"},
      // An error status with a JSON body is not read as a report either.
      {{"--status", "snapshot-sync=500", "--body", "snapshot-sync={}"},
       {"stages", "current"}, "/debug/snapshot-sync", ": unexpected status 500 Internal Server Error\n"},
      {{"--status", "dbs=503"}, {"databases", "all"}, "/debug/dbs",
       ": unexpected status 503 Service Unavailable\n"},
      {{"--big", "snapshot-sync=67108865"}, {"downloader"}, "/debug/snapshot-sync",
       ": response body larger than 67108864 bytes\n"},
  };
  for (const auto& c : cases) {
    SampleNode node(c.nodeArgs);
    std::vector<std::string> args = c.diagArgs;
    args.insert(args.end(), {"--da", node.addr()});
    const ProcessResult r = runDiag(args);
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_EQ(r.out, "") << c.path;
    EXPECT_EQ(r.err, "Get \"" + urlOf(node, c.path) + "\"" + c.errTail);
  }
}

TEST(DiagReports, BodiesThatAreNotTheReportFailInTheDecoder) {
  struct Case {
    std::string body;
    std::string err;
  };
  const Case cases[] = {
      {"<html>", "invalid character '<' looking for beginning of value\n"},
      {"", "unexpected end of JSON input\n"},
      {R"({"snapshotDownload":{"downloaded":"12"}})",
       "json: cannot unmarshal string into Go struct field "
       "SnapshotDownloadStatistics.snapshotDownload.downloaded of type uint64\n"},
  };
  for (const auto& c : cases) {
    SampleNode node({"--body", "snapshot-sync=" + c.body});
    const ProcessResult r = runDiag({"downloader", "--da", node.addr()});
    EXPECT_EQ(r.status, 1) << c.body;
    EXPECT_EQ(r.out, "") << c.body;
    EXPECT_EQ(r.err, c.err) << c.body;
  }
  // Unknown keys are fine, and an empty object is a report of zeros.
  SampleNode node({"--body", R"(snapshot-sync={"foo":1})"});
  const ProcessResult r = runDiag({"downloader", "--da", node.addr()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "-------------------Snapshot Download-------------------\n"
            "Download: [#################################################] 0B / 0B\n"
            "Time left: 999hrs:99m\n");
}

TEST(DiagReports, ADatabaseLeftOutIsNamedAndFailsTheCommand) {
  // The others are printed, the missing one is named with its reason, and the status tells a
  // script that the report is incomplete.
  struct Case {
    std::string status;
    std::vector<std::string> command;
    std::string reason;
  };
  const Case cases[] = {
      {"tables/txpool=404", {"databases", "all", "-o", "json"}, "404 Not Found"},
      {"tables/txpool=500", {"dbs", "a"}, "500 Internal Server Error"},
      {"tables/txpool=404", {"databases", "populated", "-o", "json"}, "404 Not Found"},
      {"tables/txpool=404", {"dbs", "pop"}, "404 Not Found"},
  };
  for (const auto& c : cases) {
    SampleNode node({"--status", c.status});
    std::vector<std::string> args = c.command;
    args.insert(args.end(), {"--da", node.addr()});
    const ProcessResult r = runDiag(args);
    const std::string what = c.command[1] + " " + c.status;
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.out.find("txpool"), std::string::npos) << what;
    EXPECT_NE(r.out.find("chaindata"), std::string::npos) << what;
    EXPECT_NE(r.out.find("downloader"), std::string::npos) << what;
    EXPECT_NE(r.err.find("Database left out of the report"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("txpool"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("\nreport incomplete: 1 of 4 databases left out\n")) << r.err;
  }
  // Every table list failing still prints the (empty) report.
  SampleNode node({"--status", "tables=404"});
  const ProcessResult r = runDiag({"dbs", "a", "--da", node.addr(), "-o", "json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "[]\n");
  EXPECT_TRUE(r.err.ends_with("report incomplete: 4 of 4 databases left out\n")) << r.err;
}

TEST(DiagReports, SumsOfHugeTableNumbersWrapAround) {
  // The node's numbers are summed in 64 bits with wrap-around, whatever they are.
  SampleNode node({"--body",
                   "tables=[{\"Name\":\"a\",\"Count\":9223372036854775807,"
                   "\"Size\":18446744073709551615},{\"Name\":\"b\",\"Count\":5,\"Size\":5},"
                   "{\"Name\":\"c\",\"Count\":-9223372036854775808,\"Size\":0}]",
                   "--body", "dbs=[\"chaindata\"]"});
  const ProcessResult r = runDiag({"databases", "all", "--da", node.addr()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("\n------------------------DBs-------------------\n"
                                "DB Name             Keys Count            Size\n"
                                "----------------------------------------------\n"
                                "chaindata           4                     4B\n"))
      << r.out;
  EXPECT_NE(r.out.find("c" + std::string(33, ' ') + "-9223372036854775808  0B\n"),
            std::string::npos)
      << r.out;
}

TEST(DiagReports, DatabaseNamesAreSentAsOnePathSegmentVerbatim) {
  // A name of dots must not be folded into another endpoint's path on the way out.
  SampleNode node({"--body", "dbs=[\"..\"]", "--body",
                   "tables/..=[{\"Name\":\"Up\",\"Count\":1,\"Size\":2}]"});
  const ProcessResult r = runDiag({"dbs", "a", "--da", node.addr(), "-o", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "[{\"name\":\"..\",\"tables\":[{\"Name\":\"Up\",\"Count\":1,\"Size\":2}],"
            "\"count\":1,\"size\":\"2B\"}]\n");
  EXPECT_EQ(r.err, "");
}

TEST(DiagReports, TextThatIsNotUtf8ReadsAsReplacementCharacters) {
  // Bytes that are not UTF-8 and a lone surrogate escape are read, not refused.
  SampleNode node(
      {"--body", "snapshot-sync={\"syncStages\":{\"stagesList\":[\"a\xff\xfe\",\"\\ud800z\"]}}"});
  const std::string fffd = "\xEF\xBF\xBD";
  ProcessResult r = runDiag({"stages", "current", "--da", node.addr()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "-------------------Stages-------------------\n[a" + fffd + fffd +
                       "] - Running\n[" + fffd + "z] - Queued\n");
  r = runDiag({"stages", "current", "--da", node.addr(), "-o", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[\"a" + fffd + fffd + "\",\"" + fffd + "z\"]\n");
}

TEST(DiagReports, DebugAddrTakesAHostAndPortOrAnHttpUrl) {
  SampleNode node;
  const std::string addr = node.addr();
  for (const std::string& da : {addr, "http://" + addr, "http://" + addr + "/",
                                "HTTP://" + addr + "//"}) {
    const ProcessResult r = runDiag({"downloader", "--da", da});
    EXPECT_EQ(r.status, 0) << da << ": " << r.err;
    EXPECT_EQ(r.out, kDownloadText) << da;
  }
  // https is asked for as given: the handshake with this plain-HTTP node fails, naming the URL.
  const ProcessResult r = runDiag({"downloader", "--da", "https://" + addr});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("Get \"https://" + addr + "/debug/snapshot-sync\": ")) << r.err;
}

TEST(Util, BaseURLOfDebugAddr) {
  struct Case {
    std::string addr;
    std::string url;  // empty: refused with `err`
    std::string err;
  };
  const Case cases[] = {
      {"localhost:6060", "http://localhost:6060", ""},
      // A host and port is used verbatim, a path or a trailing slash included.
      {"localhost:6060/", "http://localhost:6060/", ""},
      {"localhost:6060/node", "http://localhost:6060/node", ""},
      {"[::1]:6060", "http://[::1]:6060", ""},
      {"http:6060", "http://http:6060", ""},
      {"h:1/a://b", "http://h:1/a://b", ""},
      {"http://localhost:6060", "http://localhost:6060", ""},
      {"https://node.example:443/", "https://node.example:443", ""},
      {"http://h:1/prefix//", "http://h:1/prefix", ""},
      {"HTTPS://h", "HTTPS://h", ""},
      {"ftp://localhost:6060", "",
       R"(unsupported scheme "ftp": give host:port, http://... or https://...)"},
      {"file:///etc/passwd", "",
       R"(unsupported scheme "file": give host:port, http://... or https://...)"},
      {"user:pw@node:6060", "http://user:pw@node:6060", ""},
      {"http://[::1]:6060/", "http://[::1]:6060", ""},
      {"http://", "", R"(no host after "http://")"},
      {"https:///debug", "", R"(no host after "https://")"},
      // Without a host there is nowhere to send the request, with or without a scheme.
      {"", "", R"(no host after "http://")"},
      {"/foo", "", R"(no host after "http://")"},
      {":6060", "", R"(no host after "http://")"},
      {"[]:6060", "", R"(no host after "http://")"},
      {"user@:6060/x", "", R"(no host after "http://")"},
      {"http://:6060", "", R"(no host after "http://")"},
      {"Https://user:pw@:443", "", R"(no host after "Https://")"},
      {"http://?q=1", "", R"(no host after "http://")"},
  };
  for (const auto& c : cases) {
    const Result<std::string> url = util::baseURL(c.addr);
    if (c.url.empty()) {
      ASSERT_FALSE(url) << c.addr;
      EXPECT_EQ(url.error().message(), c.err) << c.addr;
    } else {
      ASSERT_TRUE(url) << c.addr << ": " << url.error().message();
      EXPECT_EQ(*url, c.url) << c.addr;
      EXPECT_EQ(util::endpointURL(c.addr, "/debug/dbs"), c.url + "/debug/dbs") << c.addr;
    }
  }
}

TEST(SampleNodeTool, HelpAndFreePort) {
  const ProcessResult help =
      ostrim::testing::runProcess(OSTRIM_SAMPLE_NODE_EXE, {"--help"}, {});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* option : {"--addr ADDR", "--port PORT", "--log-requests", "--status EP=CODE",
                             "--body EP=TEXT", "--body-file EP=PATH", "--big EP=BYTES",
                             "--delay EP=MS", "--hang EP", "--trickle EP=MS", "--help, -h"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(ostrim::testing::runProcess(OSTRIM_SAMPLE_NODE_EXE, {"-h"}, {}).out, help.out);

  // Port 0: each node gets a free port of its own and says which.
  SampleNode a;
  SampleNode b;
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_GT(a.port(), 0);
  EXPECT_NE(a.port(), b.port());

  // A bad number is a clear error, not a crash.
  const ProcessResult bad =
      ostrim::testing::runProcess(OSTRIM_SAMPLE_NODE_EXE, {"--port", "70000"}, {});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err,
            "sample_node: --port: expected a number from 0 to 65535, got \"70000\" "
            "(see sample_node --help)\n");
}

TEST(DiagReports, NoNodeListening) {
  const ProcessResult r = runDiag({"downloader", "--da", "127.0.0.1:1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Get \"http://127.0.0.1:1/debug/snapshot-sync\": ", 0), 0u) << r.err;
}

TEST(HttpGet, PasswordsInTheUrlNeverReachErrorTexts) {
  struct Case {
    std::string url;
    std::string shown;
  };
  const Case cases[] = {
      {"http://h:1/a", "http://h:1/a"},
      {"http://user@h:1/a", "http://user@h:1/a"},
      {"http://user:secret@h:1/a", "http://user:xxxxx@h:1/a"},
      {"http://user:@h:1", "http://user:xxxxx@h:1"},
      {"https://u:p@ss@h/x?q=a@b", "https://u:xxxxx@h/x?q=a@b"},
      {"http://h/path?u=a:b@c", "http://h/path?u=a:b@c"},
      {"h:1", "h:1"},
  };
  for (const Case& c : cases) EXPECT_EQ(httpclient::RedactedURL(c.url), c.shown) << c.url;

  // End to end: a refused connection names the URL without its password.
  const ProcessResult r = runDiag({"downloader", "--da", "http://op:hunter2@127.0.0.1:1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("http://op:xxxxx@127.0.0.1:1/"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace ostrim::cmd::diag
