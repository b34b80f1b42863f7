#pragma once
// NAT port mapping for the peer-to-peer layer: an Interface over a UPnP Internet Gateway Device or
// a NAT-PMP gateway, and Any, which finds whichever of the two the LAN offers.

#include <chrono>

#include "p2p/nat/interface.h"
#include "p2p/nat/pmp.h"
#include "p2p/nat/upnp.h"

namespace ostrim::p2p::nat {

struct DiscoveryOptions {
  UPnPDiscoveryOptions upnp;
  PMPDiscoveryOptions pmp;
  // The longest the race of the two discoveries may take; a router slower than this is taken
  // as absent.
  std::chrono::milliseconds deadline{20000};
};

// The back end that finds a UPnP or NAT-PMP gateway on its first AddMapping, DeleteMapping or
// ExternalIP. Making it touches no network.
InterfacePtr Any();
InterfacePtr Any(DiscoveryOptions options);

}  // namespace ostrim::p2p::nat
