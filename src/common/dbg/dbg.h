#pragma once
// Process-wide debug switches read from the environment once at start-up. A switch set to exactly
// "true" or "false" is echoed on standard output ("[dbg] env NAME=true"), so an operator sees
// that it is in force before any command output.

#include <string_view>

namespace ostrim::common::dbg {

// The value of the environment variable `name` when it is exactly "true" or "false" (echoed),
// else def (unset, empty or any other text, silently).
bool EnvBool(std::string_view name, bool def);

// Reads DOWNLOADER_ONLY_BLOCKS, STAGES_ONLY_BLOCKS and NO_MEMSTAT, in that order. Idempotent:
// only the first call reads and echoes.
void init();

// The switches; false / false / true until init() has run.
bool downloaderOnlyBlocks();
bool stagesOnlyBlocks();
// False when NO_MEMSTAT exists in the environment, whatever its value (also empty).
bool memStatEnabled();

}  // namespace ostrim::common::dbg
