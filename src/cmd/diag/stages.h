#pragma once
// The `stages current` report: every synchronisation stage, marked completed, running or queued.

#include <string>

#include "cmd/diag/util.h"
#include "diagnostics/sync_statistics.h"

namespace ostrim::cmd::diag::stages {

void writeText(const diagnostics::SyncStages& s, const util::TextSink& sink);
std::string renderText(const diagnostics::SyncStages& s);

}  // namespace ostrim::cmd::diag::stages
