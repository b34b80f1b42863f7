#pragma once
// A NAT-PMP client (RFC 6886) bound to one gateway, over libnatpmp with its retry schedule.

#include <array>
#include <cstdint>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "p2p/netutil/ip.h"

namespace ostrim::p2p::nat {

inline constexpr int kNatPmpPort = 5351;

struct PortMapping {
  std::uint16_t internalPort = 0;
  std::uint16_t mappedExternalPort = 0;
  std::uint32_t lifetime = 0;
};

class NatPmpClient {
 public:
  // gateway: an IPv4 address and the port the gateway listens on (5351 on a real network).
  explicit NatPmpClient(netutil::UDPAddr gateway) : gateway_(std::move(gateway)) {}

  Result<std::array<std::uint8_t, 4>> GetExternalAddress(const Context& ctx = Context::Background()) const;
  // protocol "tcp" or "udp"; a lifetime of 0 with requested port 0 removes the mapping.
  Result<PortMapping> AddPortMapping(std::string_view protocol, std::uint16_t internalPort,
                                     std::uint16_t requestedExternalPort, std::uint32_t lifetime,
                                     const Context& ctx = Context::Background()) const;

  const netutil::UDPAddr& gateway() const { return gateway_; }

 private:
  netutil::UDPAddr gateway_;
};

}  // namespace ostrim::p2p::nat
