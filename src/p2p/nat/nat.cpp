/*
 * Joins UPnP and NAT-PMP discovery into one back end that races them when its stored function
 * runs.
 */
#include "p2p/nat/nat.h"

#include "p2p/nat/autodisc.h"
#include "p2p/nat/race.h"

namespace ostrim::p2p::nat {

InterfacePtr Any() { return Any(DiscoveryOptions{}); }

InterfacePtr Any(DiscoveryOptions options) {
  return std::make_shared<AutoDisc>("UPnP or NAT-PMP", [options = std::move(options)] {
    // The tasks can hold options by reference because FirstFound joins them before it returns.
    return FirstFound(Context::Background(),
                      {
                          [&options](const Context& ctx) { return discoverUPnP(ctx, options.upnp); },
                          [&options](const Context& ctx) { return discoverPMP(ctx, options.pmp); },
                      },
                      options.deadline);
  });
}

}  // namespace ostrim::p2p::nat
