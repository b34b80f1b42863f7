#pragma once
// The memory the WAL collector may fill before it spills to disk.

#include <optional>

#include "base/error.h"
#include "common/datasize/datasize.h"

namespace ostrim::state {

// The collector's share of the base buffer size of sorted collections (256 MiB): 64 MiB.
inline constexpr common::datasize::ByteSize kDefaultWALCollectorRAM{(256ULL << 20) / 8 * 2};

// The environment switch that replaces the default.
inline constexpr const char* kWALCollectorRAMEnv = "OSTRIM_WAL_COLLETOR_RAM";

// The budget in force: the default, or OSTRIM_WAL_COLLETOR_RAM when set (read by init()).
common::datasize::ByteSize WALCollectorRAM();

// The switch's value: none when unset or empty, else its byte size (common/datasize grammar),
// or the parser's error.
Result<std::optional<common::datasize::ByteSize>> walCollectorRamFromEnv(const char* value);

// Creates the domain metrics (after ostrim::metrics::init()), sets the default budget, then reads
// OSTRIM_WAL_COLLETOR_RAM; a malformed value ends the process with the parser's error message
// (exit status 2). Idempotent.
void init();

}  // namespace ostrim::state
