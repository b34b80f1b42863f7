#pragma once
// The logger of the uTP transport binding. It is derived from the engine's default logger when
// first used, so installing handlers on the default logger later does not reach it: whoever wants
// to change where uTP messages go sets this cell itself.

#include "torrent/log/cell.h"

namespace torrent::utp {

// Named "utp".
log::LoggerCell& Logger();

// Derives the binding's logger. Idempotent.
void init();

}  // namespace torrent::utp
