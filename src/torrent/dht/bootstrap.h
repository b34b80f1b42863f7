#pragma once
// Well-known routers that a node with nothing configured can start from, and the resolution of
// "host:port" texts into node addresses.

#include <string>
#include <vector>

#include "torrent/dht/krpc.h"

namespace torrent::dht {

// Public routers of the main DHT: only for a client meant to reach the Internet.
const std::vector<std::string>& DefaultBootstrapHostPorts();
// Resolves each "host:port" to addresses of one family; a text that does not resolve is
// skipped, and an error comes back only when none does.
Result<std::vector<NodeAddr>> ResolveHostPorts(const std::vector<std::string>& hostPorts, bool v6);

}  // namespace torrent::dht
