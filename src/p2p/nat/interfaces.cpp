/*
 * Lists the host's IPv4 and IPv6 interface addresses from getifaddrs, pairing each with its
 * netmask as raw bytes. Entries are tagged with their interface index, sorted by it and then
 * stripped of it, so the caller gets plain address and mask pairs. An empty list is a success; a
 * failing getifaddrs gives an error.
 */
#include "p2p/nat/interfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/format.h"

namespace ostrim::p2p::nat {

namespace {

std::vector<std::uint8_t> addressBytes(const sockaddr* sa, int family) {
  if (family == AF_INET) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr);
    return {b, b + 4};
  }
  const auto* b = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
  return {b, b + 16};
}

}  // namespace

Result<std::vector<netutil::IPNet>> InterfaceAddrs() {
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) {
    return std::unexpected(NewError(Sprintf("route ip+net: %s", std::strerror(errno))));
  }
  const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> list(raw, freeifaddrs);
  struct Entry {
    unsigned index;
    netutil::IPNet net;
  };
  std::vector<Entry> entries;
  for (const ifaddrs* a = raw; a; a = a->ifa_next) {
    // ifa_addr may be null for an interface without an address, so it is checked before sa_family
    // is read.
    if (!a->ifa_addr || !a->ifa_netmask) continue;
    const int family = a->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    netutil::IPNet net{netutil::IP(addressBytes(a->ifa_addr, family)),
                       netutil::IP(addressBytes(a->ifa_netmask, family))};
    if (net.ip.size() != net.mask.size()) continue;
    entries.push_back(Entry{if_nametoindex(a->ifa_name), std::move(net)});
  }
  // Stable, so that addresses of one interface keep the order getifaddrs gave them.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& x, const Entry& y) { return x.index < y.index; });
  std::vector<netutil::IPNet> out;
  out.reserve(entries.size());
  for (Entry& e : entries) out.push_back(std::move(e.net));
  return out;
}

}  // namespace ostrim::p2p::nat
