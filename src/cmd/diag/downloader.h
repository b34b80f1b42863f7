#pragma once
// The `downloader` report: snapshot download progress with a 49-cell bar and the time left.

#include <cstdint>
#include <string>

#include "diagnostics/sync_statistics.h"

namespace ostrim::cmd::diag::downloader {

// "[" + 49 cells + "]": p - 1 cells "#", where p is half the percentage done (50 when nothing
// remains, also for an empty download).
std::string progressBar(std::uint64_t downloaded, std::uint64_t total);

// The three lines of the text report.
std::string renderText(const diagnostics::SnapshotDownloadStatistics& s);

}  // namespace ostrim::cmd::diag::downloader
