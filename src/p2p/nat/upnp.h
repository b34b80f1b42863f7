#pragma once
// The UPnP back end: an Internet Gateway Device's connection service, found by an SSDP search.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/context.h"
#include "p2p/nat/device.h"
#include "p2p/nat/interface.h"
#include "p2p/nat/interfaces.h"
#include "p2p/nat/upnp_client.h"

namespace ostrim::p2p::nat {

struct UPnPDiscoveryOptions {
  SsdpSearchOptions ssdp;
  // Each HTTP request to a device: description fetches and SOAP actions.
  std::chrono::milliseconds requestTimeout{3000};
  InterfaceAddrsFunc interfaceAddrs = InterfaceAddrs;
};

class Upnp : public Interface {
 public:
  Upnp(RootDevice dev, std::string service, std::shared_ptr<UpnpClient> client,
       InterfaceAddrsFunc interfaceAddrs = InterfaceAddrs);

  Error AddMapping(std::string_view protocol, int extport, int intport, std::string_view name,
                   std::chrono::nanoseconds lifetime) override;
  Error DeleteMapping(std::string_view protocol, int extport, int intport) override;
  Result<netutil::IP> ExternalIP() override;
  std::string String() const override { return "UPNP " + service_; }
  bool SupportsMapping() const override { return true; }

  // Whether the service says it translates addresses.
  bool natEnabled();
  // This machine's address on the device's network.
  Result<netutil::IP> internalAddress() const;

  const RootDevice& dev() const { return dev_; }
  const std::string& service() const { return service_; }

  // Requests of one back end never overlap and start at least this long after the previous one
  // ended.
  static constexpr std::chrono::milliseconds kRequestSpacing{200};

 private:
  Error withRateLimit(const std::function<Error()>& action);

  const RootDevice dev_;
  const std::string service_;
  const std::shared_ptr<UpnpClient> client_;
  const InterfaceAddrsFunc interfaceAddrs_;
  std::mutex mu_;
  std::optional<std::chrono::steady_clock::time_point> lastReqTime_;
};

// A service type the back end accepts and the name it then goes by.
struct ServiceRow {
  std::string_view serviceType;
  std::string_view name;
};

inline constexpr std::string_view kIGDv1Device = "urn:schemas-upnp-org:device:WANConnectionDevice:1";
inline constexpr std::string_view kIGDv2Device = "urn:schemas-upnp-org:device:WANConnectionDevice:2";
std::span<const ServiceRow> IGDv1Rows();
std::span<const ServiceRow> IGDv2Rows();

// Searches for devices of deviceType and returns the first service of the rows whose NAT is
// enabled, or none.
InterfacePtr SearchUPnP(const Context& ctx, std::string_view deviceType,
                        std::span<const ServiceRow> rows, const UPnPDiscoveryOptions& options);

// Both device generations searched side by side; the first back end found, or none.
InterfacePtr discoverUPnP(const Context& ctx, const UPnPDiscoveryOptions& options = {});

}  // namespace ostrim::p2p::nat
