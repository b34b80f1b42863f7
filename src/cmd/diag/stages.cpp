/*
 * Fetches the node's sync statistics and prints the stage list, marking each stage by comparing
 * its index with the current position. writeText streams the lines to a sink; renderText collects
 * the same lines in a string, and printCurentStage directs them to standard output.
 */
#include "cmd/diag/stages.h"

#include "base/json_marshal.h"
#include "cmd/diag/actions.h"
#include "cmd/diag/util.h"

namespace ostrim::cmd::diag::stages {

void writeText(const diagnostics::SyncStages& s, const util::TextSink& sink) {
  util::ChunkedText out(sink);
  out.append("-------------------Stages-------------------\n");
  // With no list in the answer, the report is the heading alone.
  if (!s.StagesList) return;
  // The node's position is compared as a signed number, so a huge one reads as "before all".
  const auto current = static_cast<std::int64_t>(s.CurrentStage);
  std::int64_t i = 0;
  for (const std::string& name : *s.StagesList) {
    out.append("[" + name + "]");
    // With position 1, three stages read Completed, Running, Queued. A position past the end marks
    // them all Completed.
    if (i == current) out.append(" - Running\n");
    else if (i < current) out.append(" - Completed\n");
    else out.append(" - Queued\n");
    ++i;
  }
}

std::string renderText(const diagnostics::SyncStages& s) {
  std::string text;
  writeText(s, [&text](std::string_view piece) { text += piece; });
  return text;
}

Error printCurentStage(const Context& ctx, const std::string& debugAddr,
                       const std::string& output) {
  diagnostics::SyncStatistics data;
  if (Error err = util::MakeHttpGetCall(ctx, util::endpointURL(debugAddr, "/debug/snapshot-sync"),
                                        data)) {
    return err;
  }
  if (output == "json") {
    // The JSON form holds the stage list only; the current position is not part of it.
    Result<std::string> json = JsonMarshal(data.SyncStages.StagesList);
    if (!json) return json.error();
    json->push_back('\n');
    util::writeStdout(*json);
  } else if (output == "text") {
    writeText(data.SyncStages, util::writeStdout);
  }
  return {};
}

}  // namespace ostrim::cmd::diag::stages
