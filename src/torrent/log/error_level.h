#pragma once
// Errors that say at which level whoever logs them should do so.

#include <optional>

#include "base/error.h"
#include "torrent/log/level.h"

namespace torrent::log {

// err tagged with l; the text is err's and Is/As see through to it. A nil err stays nil.
ostrim::Error WithLevel(Level l, ostrim::Error err);

// The level of the outermost tagged error in err's chain, if any.
std::optional<Level> ErrorLevel(const ostrim::Error& err);

}  // namespace torrent::log
