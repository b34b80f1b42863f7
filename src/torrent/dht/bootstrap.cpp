/*
 * Supplies the default "host:port" list and turns such texts into UDP node addresses through the
 * blocking system resolver. Failures along the way are only remembered, so partial success still
 * yields addresses.
 */
#include "torrent/dht/bootstrap.h"

#include <netdb.h>
#include <sys/socket.h>

#include "base/format.h"
#include "torrent/net/fd.h"

namespace torrent::dht {

const std::vector<std::string>& DefaultBootstrapHostPorts() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const std::vector<std::string> hosts = {
      "router.bittorrent.com:6881",
      "router.utorrent.com:6881",
      "dht.transmissionbt.com:6881",
      "dht.libtorrent.org:25401",
  };
  return hosts;
}

Result<std::vector<NodeAddr>> ResolveHostPorts(const std::vector<std::string>& hostPorts, bool v6) {
  std::vector<NodeAddr> out;
  Error last;
  for (const auto& hp : hostPorts) {
    const auto split = net::SplitHostPort(hp);
    if (!split) {
      last = ostrim::Errorf("bad node address %q", hp);
      continue;
    }
    addrinfo hints{};
    hints.ai_family = v6 ? AF_INET6 : AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (const int rc = ::getaddrinfo(split->host.c_str(), split->port.c_str(), &hints, &res); rc != 0) {
      last = ostrim::Errorf("resolving %q: %s", hp, ::gai_strerror(rc));
      continue;
    }
    // One name can give several addresses, and each becomes its own node.
    for (const addrinfo* a = res; a; a = a->ai_next) {
      if (const auto addr = net::sockaddrToAddr("udp", a->ai_addr)) {
        if (const auto ipPort = addr->ipPort()) out.push_back(NodeAddr{ipPort->first, ipPort->second});
      }
    }
    ::freeaddrinfo(res);
  }
  // An empty input list leaves no error behind and returns an empty result.
  if (out.empty() && last) return std::unexpected(last);
  return out;
}

}  // namespace torrent::dht
