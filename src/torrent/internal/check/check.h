#pragma once
// The switch for extra consistency checks, fixed when the executable is built: on only when the
// build marker TORRENT_CHECK_MARKER reads exactly "1".

#include <string_view>

namespace torrent::check {

#ifdef TORRENT_CHECK_MARKER
inline constexpr bool Enabled = std::string_view(TORRENT_CHECK_MARKER) == "1";
#else
inline constexpr bool Enabled = false;
#endif

}  // namespace torrent::check
