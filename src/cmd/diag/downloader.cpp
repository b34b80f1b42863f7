/*
 * Fetches the node's sync statistics and prints the snapshot download part as JSON or as text with
 * a bar and the time left. progressOf supplies the numbers for both the bar and the remaining
 * time, so the two agree on when the download is complete.
 */
#include "cmd/diag/downloader.h"

#include "base/json_marshal.h"
#include "cmd/diag/actions.h"
#include "cmd/diag/util.h"
#include "common/bytecount.h"

namespace ostrim::cmd::diag::downloader {

namespace {

constexpr int kCells = 49;

struct Progress {
  std::uint64_t remaining;
  std::uint64_t half;  // the percentage done, halved (0..50)
};

Progress progressOf(std::uint64_t downloaded, std::uint64_t total) {
  // This branch implies a total above zero, so the division is defined. With 50 of 200 bytes, 150
  // remain and the half is 25 / 2 = 12.
  if (downloaded < total) return {total - downloaded, downloaded * 100 / total / 2};
  // Also covers a total of zero and a download larger than its total, where the subtraction would
  // wrap.
  return {0, 50};
}

}  // namespace

std::string progressBar(std::uint64_t downloaded, std::uint64_t total) {
  const Progress p = progressOf(downloaded, total);
  std::string bar = "[";
  // The strict comparison from 1 upwards draws half - 1 marks: 12 gives 11, 50 fills all 49 cells,
  // and 0 or 1 gives none.
  for (std::uint64_t i = 1; i <= kCells; ++i) bar.push_back(i < p.half ? '#' : '.');
  bar.push_back(']');
  return bar;
}

std::string renderText(const diagnostics::SnapshotDownloadStatistics& s) {
  const Progress p = progressOf(s.Downloaded, s.Total);
  std::string out = "-------------------Snapshot Download-------------------\n";
  out += "Download: " + progressBar(s.Downloaded, s.Total) + " " + common::ByteCount(s.Downloaded) +
         " / " + common::ByteCount(s.Total) + "\n";
  // A rate of zero yields CalculateTime's fixed placeholder, even when nothing remains.
  out += "Time left: " + util::CalculateTime(p.remaining, s.DownloadRate) + "\n";
  return out;
}

Error print(const Context& ctx, const std::string& debugAddr, const std::string& output) {
  diagnostics::SyncStatistics data;
  if (Error err = util::MakeHttpGetCall(ctx, util::endpointURL(debugAddr, "/debug/snapshot-sync"),
                                        data)) {
    return err;
  }
  if (output == "json") {
    Result<std::string> json = JsonMarshal(data.SnapshotDownload);
    if (!json) return json.error();
    json->push_back('\n');
    util::writeStdout(*json);
  } else if (output == "text") {
    util::writeStdout(renderText(data.SnapshotDownload));
  }
  return {};
}

}  // namespace ostrim::cmd::diag::downloader
