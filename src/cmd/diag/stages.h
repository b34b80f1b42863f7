#pragma once
// The `stages current` report: every synchronisation stage, marked completed, running or queued.

#include <string>

#include "diagnostics/sync_statistics.h"

namespace ostrim::cmd::diag::stages {

std::string renderText(const diagnostics::SyncStages& s);

}  // namespace ostrim::cmd::diag::stages
