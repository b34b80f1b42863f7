#pragma once
// The node's configuration record and its defaults, as far as the node's start-up fills them.

#include <chrono>
#include <string>
#include <vector>

#include "p2p/nat/interface.h"

namespace ostrim::node::nodecfg {

// The time limits of the HTTP server's connections.
struct HTTPTimeouts {
  std::chrono::nanoseconds ReadTimeout{0};
  std::chrono::nanoseconds WriteTimeout{0};
  std::chrono::nanoseconds IdleTimeout{0};
};

inline constexpr HTTPTimeouts DefaultHTTPTimeouts{
    std::chrono::seconds(30),
    std::chrono::minutes(30),
    std::chrono::seconds(120),
};

// The peer-to-peer server's settings.
struct P2PConfig {
  std::string ListenAddr;
  std::vector<unsigned> ProtocolVersion;
  // The port-mapping back end; the default one looks for a gateway only when first used.
  p2p::nat::InterfacePtr NAT;
};

struct Config {
  P2PConfig P2P;

  int HTTPPort = 0;
  std::vector<std::string> HTTPVirtualHosts;
  std::vector<std::string> HTTPModules;
  nodecfg::HTTPTimeouts HTTPTimeouts;

  int WSPort = 0;
  std::vector<std::string> WSModules;
};

// The defaults copied into the node's flags. Built once, with the automatic NAT back end (made
// without any network activity), and read-only afterwards.
const Config& defaultNodeConfig();

// Builds the defaults; idempotent. They are also built on first use.
void init();

}  // namespace ostrim::node::nodecfg
