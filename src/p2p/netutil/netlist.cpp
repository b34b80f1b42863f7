/*
 * Parses fixed CIDR texts into lists of networks and answers whether an address falls inside one
 * of them. Each accessor keeps its list in a function-local static, filled on the first call
 * through build and Add and handed out by const reference afterwards. Because init calls all four
 * accessors, an entry that does not parse ends the process there instead of at some later lookup.
 */
#include "p2p/netutil/netlist.h"

#include <initializer_list>

#include "base/fatal.h"

namespace ostrim::p2p::netutil {

namespace {

Netlist build(std::initializer_list<std::string_view> cidrs) {
  Netlist list;
  for (const std::string_view c : cidrs) list.Add(c);
  return list;
}

}  // namespace

void Netlist::Add(std::string_view cidr) {
  Result<IPNet> net = ParseCIDR(cidr);
  // This has to come before the dereference below, since a failed result holds no network.
  if (!net) fatal(net.error().message());
  nets_.push_back(std::move(*net));
}

bool Netlist::Contains(const IP& addr) const {
  for (const IPNet& net : nets_) {
    if (net.Contains(addr)) return true;
  }
  return false;
}

const Netlist& localNetsIPv4() {
  static const Netlist list =
      build({"0.0.0.0/8", "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"});
  return list;
}

const Netlist& localNetsIPv6() {
  static const Netlist list = build({"fe80::/10", "fc00::/7"});
  return list;
}

const Netlist& specialNetsIPv4() {
  static const Netlist list = build({
      "192.0.0.0/29", "192.0.0.9/32", "192.0.0.170/32", "192.0.0.171/32", "192.0.2.0/24",
      "192.31.196.0/24", "192.52.193.0/24", "192.88.99.0/24", "192.175.48.0/24",
      "198.18.0.0/15", "198.51.100.0/24", "203.0.113.0/24", "255.255.255.255/32",
  });
  return list;
}

const Netlist& specialNetsIPv6() {
  static const Netlist list = build({
      "100::/64", "2001::/32", "2001:1::1/128", "2001:2::/48", "2001:3::/32", "2001:4:112::/48",
      "2001:5::/32", "2001:10::/28", "2001:20::/28", "2001:db8::/32", "2002::/16",
  });
  return list;
}

void init() {
  (void)localNetsIPv4();
  (void)localNetsIPv6();
  (void)specialNetsIPv4();
  (void)specialNetsIPv6();
}

}  // namespace ostrim::p2p::netutil
