#pragma once
// The documents a build without release data carries: every published segment file name of each
// network, each with an all-zero info hash, and web seeds on hosts that never resolve.

#include <string>
#include <string_view>

namespace ostrim::chain::snapcfg::embed {

// The preverified list of a network of kNetworks, one '<name>' = '<hash>' line per file.
std::string placeholderPreverified(std::string_view network);

// Six "v1:https://..." entries under the reserved ".invalid" domain.
std::string placeholderWebseeds(std::string_view network);

}  // namespace ostrim::chain::snapcfg::embed
