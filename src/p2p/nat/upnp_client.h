#pragma once
// The connection service of an Internet Gateway Device (WANIPConnection or WANPPPConnection):
// the four SOAP actions the port mapping needs.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ostrim::p2p::nat {

struct NATRSIPStatus {
  bool rsipAvailable = false;
  bool natEnabled = false;
};

class UpnpClient {
 public:
  virtual ~UpnpClient() = default;
  virtual Error AddPortMapping(std::string_view remoteHost, std::uint16_t externalPort,
                               std::string_view protocol, std::uint16_t internalPort,
                               std::string_view internalClient, bool enabled,
                               std::string_view description, std::uint32_t leaseDuration) = 0;
  virtual Error DeletePortMapping(std::string_view remoteHost, std::uint16_t externalPort,
                                  std::string_view protocol) = 0;
  virtual Result<std::string> GetExternalIPAddress() = 0;
  virtual Result<NATRSIPStatus> GetNATRSIPStatus() = 0;
};

}  // namespace ostrim::p2p::nat
