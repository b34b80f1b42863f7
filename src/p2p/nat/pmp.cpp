/*
 * Implements port mapping over a NAT-PMP client and finds the gateway to use it with. Discovery
 * takes the given gateways, or guesses one per private IPv4 network of the machine, and races a
 * probe of each through FirstFound. A probe that gets an external address passes its client on
 * inside the Pmp it returns. That object keeps no record of mappings: each later call is a new
 * request to the gateway.
 */
#include "p2p/nat/pmp.h"

#include <algorithm>
#include <cctype>

#include "base/format.h"
#include "p2p/nat/race.h"

namespace ostrim::p2p::nat {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

const std::vector<netutil::IPNet>& privateNetworks() {
  // Built once; initialising a function-local static is thread-safe, so concurrent callers can
  // share it.
  static const std::vector<netutil::IPNet> nets = [] {
    std::vector<netutil::IPNet> out;
    for (const char* cidr : {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"}) {
      out.push_back(*netutil::ParseCIDR(cidr));
    }
    return out;
  }();
  return nets;
}

void init() { (void)privateNetworks(); }

std::string Pmp::String() const { return Sprintf("NAT-PMP(%v)", gw_); }

Error Pmp::AddMapping(std::string_view protocol, int extport, int intport, std::string_view /*name*/,
                      std::chrono::nanoseconds lifetime) {
  if (lifetime <= std::chrono::nanoseconds::zero()) return NewError("lifetime must not be <= 0");
  // A lifetime of 0 asks the gateway to remove the mapping: a positive lifetime under a second
  // must not turn the request into its opposite.
  const auto secs = std::max<long long>(
      1, std::chrono::duration_cast<std::chrono::seconds>(lifetime).count());
  // Capped because nanoseconds can hold about 9.2 billion seconds, more than 32 bits do, and a
  // plain cast would wrap to a shorter lifetime.
  const auto lifetimeS = static_cast<std::uint32_t>(std::min<long long>(secs, 0xFFFFFFFFLL));
  return ErrorOf(c_.AddPortMapping(lower(protocol), static_cast<std::uint16_t>(intport),
                                   static_cast<std::uint16_t>(extport), lifetimeS));
}

// Removal is a mapping request with external port 0 and lifetime 0. The gateway finds the mapping
// by protocol and internal port, so extport is not needed.
Error Pmp::DeleteMapping(std::string_view protocol, int /*extport*/, int intport) {
  return ErrorOf(c_.AddPortMapping(lower(protocol), static_cast<std::uint16_t>(intport), 0, 0));
}

Result<netutil::IP> Pmp::ExternalIP() {
  Result<std::array<std::uint8_t, 4>> addr = c_.GetExternalAddress();
  if (!addr) return std::unexpected(addr.error());
  return netutil::IP(std::vector<std::uint8_t>(addr->begin(), addr->end()));
}

std::vector<netutil::IP> potentialGatewaysFrom(const std::vector<netutil::IPNet>& addrs) {
  std::vector<netutil::IP> out;
  for (const netutil::IPNet& net : addrs) {
    const bool isPrivate = std::any_of(privateNetworks().begin(), privateNetworks().end(),
                                       [&](const netutil::IPNet& p) { return p.Contains(net.ip); });
    if (!isPrivate) continue;
    const auto masked = netutil::Mask(net.ip, net.mask);
    const auto v4 = masked ? masked->To4() : std::nullopt;
    if (!v4) continue;
    std::vector<std::uint8_t> gw = v4->bytes();
    gw[3] |= 0x01;
    out.emplace_back(std::move(gw));
  }
  return out;
}

std::vector<netutil::IP> potentialGateways(const InterfaceAddrsFunc& interfaceAddrs) {
  Result<std::vector<netutil::IPNet>> addrs = interfaceAddrs();
  // A failed listing counts as no candidates, and FirstFound returns none at once for an empty
  // task list.
  if (!addrs) return {};
  return potentialGatewaysFrom(*addrs);
}

InterfacePtr discoverPMP(const Context& ctx, const PMPDiscoveryOptions& options) {
  std::vector<netutil::UDPAddr> gateways;
  if (options.gateways) {
    gateways = *options.gateways;
  } else {
    for (netutil::IP& ip : potentialGateways(options.interfaceAddrs)) {
      gateways.push_back(netutil::UDPAddr{std::move(ip), kNatPmpPort});
    }
  }
  std::vector<DiscoverFunc> tasks;
  tasks.reserve(gateways.size());
  for (netutil::UDPAddr& gw : gateways) {
    tasks.push_back([gw = std::move(gw)](const Context& c) -> InterfacePtr {
      NatPmpClient client(gw);
      if (!client.GetExternalAddress(c)) return nullptr;
      return std::make_shared<Pmp>(gw.ip, std::move(client));
    });
  }
  return FirstFound(ctx, std::move(tasks), options.timer);
}

}  // namespace ostrim::p2p::nat
