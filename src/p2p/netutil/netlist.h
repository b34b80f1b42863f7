#pragma once
// Lists of IP networks, and the four lists of local and special-purpose ranges the node checks
// addresses against.

#include <string_view>
#include <vector>

#include "p2p/netutil/ip.h"

namespace ostrim::p2p::netutil {

class Netlist {
 public:
  // Appends the network written as "address/prefix". The lists are built from fixed texts, so
  // a text that does not parse is a build fault and ends the process.
  void Add(std::string_view cidr);
  bool Contains(const IP& addr) const;
  const std::vector<IPNet>& nets() const { return nets_; }

 private:
  std::vector<IPNet> nets_;
};

// This-network, private-use, link-local and unique-local ranges.
const Netlist& localNetsIPv4();
const Netlist& localNetsIPv6();
// Entries of the IANA special-purpose address registries.
const Netlist& specialNetsIPv4();
const Netlist& specialNetsIPv6();

// Builds the four lists (in the order above). Idempotent; the accessors build on first use too.
void init();

}  // namespace ostrim::p2p::netutil
