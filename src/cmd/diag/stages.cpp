#include "cmd/diag/stages.h"

#include "base/json_marshal.h"
#include "cmd/diag/actions.h"
#include "cmd/diag/util.h"

namespace ostrim::cmd::diag::stages {

std::string renderText(const diagnostics::SyncStages& s) {
  std::string out = "-------------------Stages-------------------\n";
  if (!s.StagesList) return out;
  // The node's position is compared as a signed number, so a huge one reads as "before all".
  const auto current = static_cast<std::int64_t>(s.CurrentStage);
  std::int64_t i = 0;
  for (const std::string& name : *s.StagesList) {
    out += "[" + name + "]";
    if (i == current) out += " - Running\n";
    else if (i < current) out += " - Completed\n";
    else out += " - Queued\n";
    ++i;
  }
  return out;
}

Error printCurentStage(const Context& ctx, const std::string& debugAddr,
                       const std::string& output) {
  diagnostics::SyncStatistics data;
  if (Error err = util::MakeHttpGetCall(ctx, util::endpointURL(debugAddr, "/debug/snapshot-sync"),
                                        data)) {
    return err;
  }
  if (output == "json") {
    Result<std::string> json = JsonMarshal(data.SyncStages.StagesList);
    if (!json) return json.error();
    util::writeStdout(*json + "\n");
  } else if (output == "text") {
    util::writeStdout(renderText(data.SyncStages));
  }
  return {};
}

}  // namespace ostrim::cmd::diag::stages
