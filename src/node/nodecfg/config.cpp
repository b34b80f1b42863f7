/*
 * Assembles the node defaults in two steps, plain values first, then the HTTP timeouts and the NAT
 * back end, inside a function-local static whose initialization the language runs once even when
 * threads race.
 */
#include "node/nodecfg/config.h"

#include "p2p/nat/nat.h"

namespace ostrim::node::nodecfg {

namespace {

Config staticDefaults() {
  Config c;
  c.P2P.ListenAddr = ":30303";
  c.P2P.ProtocolVersion = {68, 67};
  c.HTTPPort = 8545;
  c.HTTPVirtualHosts = {"localhost"};
  c.HTTPModules = {"net", "web3"};
  c.WSPort = 8546;
  c.WSModules = {"net", "web3"};
  return c;
}

}  // namespace

const Config& defaultNodeConfig() {
  static const Config c = [] {
    Config d = staticDefaults();
    d.HTTPTimeouts = DefaultHTTPTimeouts;
    d.P2P.NAT = p2p::nat::Any();
    return d;
  }();
  return c;
}

void init() { defaultNodeConfig(); }

}  // namespace ostrim::node::nodecfg
