#pragma once
// The NAT-PMP back end, and its discovery among the likely gateway addresses of the LAN.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "p2p/nat/interface.h"
#include "p2p/nat/interfaces.h"
#include "p2p/nat/natpmp_client.h"

namespace ostrim::p2p::nat {

class Pmp : public Interface {
 public:
  Pmp(netutil::IP gw, NatPmpClient c) : gw_(std::move(gw)), c_(std::move(c)) {}

  Error AddMapping(std::string_view protocol, int extport, int intport, std::string_view name,
                   std::chrono::nanoseconds lifetime) override;
  Error DeleteMapping(std::string_view protocol, int extport, int intport) override;
  Result<netutil::IP> ExternalIP() override;
  std::string String() const override;
  bool SupportsMapping() const override { return true; }

  const netutil::IP& gateway() const { return gw_; }

 private:
  const netutil::IP gw_;
  const NatPmpClient c_;
};

struct PMPDiscoveryOptions {
  // The gateways asked; none: potentialGateways() at the NAT-PMP port.
  std::optional<std::vector<netutil::UDPAddr>> gateways;
  // How long discovery waits for a gateway to answer.
  std::chrono::milliseconds timer{1000};
  InterfaceAddrsFunc interfaceAddrs = InterfaceAddrs;
};

// The .1 address of every private IPv4 network among addrs, in order (duplicates kept).
std::vector<netutil::IP> potentialGatewaysFrom(const std::vector<netutil::IPNet>& addrs);
// The candidates of this machine's interfaces; empty when they cannot be listed.
std::vector<netutil::IP> potentialGateways(const InterfaceAddrsFunc& interfaceAddrs = InterfaceAddrs);

// Asks every candidate for its external address and returns the first that answers within the
// timer, or none.
InterfacePtr discoverPMP(const Context& ctx, const PMPDiscoveryOptions& options = {});

// The three private IPv4 networks (10/8, 172.16/12, 192.168/16).
const std::vector<netutil::IPNet>& privateNetworks();

// Builds the private network values. Idempotent; they are also built on first use.
void init();

}  // namespace ostrim::p2p::nat
