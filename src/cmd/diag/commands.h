#pragma once
// diag's command and flag records.

#include <string_view>

#include "base/error.h"
#include "cli/command.h"
#include "cli/flag.h"

namespace ostrim::cmd::diag {

// --debug.addr/--da: host and port of the node's diagnostics endpoint, or its http:// or
// https:// URL; another scheme is a usage error.
cli::StringFlag DebugAddrFlag();
Error validateDebugAddr(std::string_view value);
// --output/-o: "text" or "json"; any other value is a usage error.
cli::StringFlag OutputFlag();
Error validateOutput(std::string_view value);

cli::Command DownloaderCommand();  // downloader, dl
cli::Command StagesCommand();      // stages, st: current, c
cli::Command DatabasesCommand();   // databases, dbs: all, a; populated, pop

}  // namespace ostrim::cmd::diag
