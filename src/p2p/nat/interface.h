#pragma once
// A NAT port-mapping back end: opens ports on the router in front of the node and tells its
// public address.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "p2p/netutil/ip.h"

namespace ostrim::p2p::nat {

class Interface {
 public:
  virtual ~Interface() = default;
  // Maps external port to internal port for protocol ("tcp" or "udp", any case) for lifetime.
  virtual Error AddMapping(std::string_view protocol, int extport, int intport,
                           std::string_view name, std::chrono::nanoseconds lifetime) = 0;
  virtual Error DeleteMapping(std::string_view protocol, int extport, int intport) = 0;
  virtual Result<netutil::IP> ExternalIP() = 0;
  virtual std::string String() const = 0;
  virtual bool SupportsMapping() const = 0;
};

using InterfacePtr = std::shared_ptr<Interface>;

}  // namespace ostrim::p2p::nat
