#pragma once
// UPnP root-device descriptions: the device tree with its services, and the search that finds
// devices on the LAN and fetches their descriptions.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "p2p/nat/ssdp.h"
#include "p2p/nat/url.h"

namespace ostrim::p2p::nat {

struct Service {
  std::string serviceType;
  std::string serviceId;
  std::string controlURL;
  std::string scpdURL;
  std::string eventSubURL;
};

struct Device {
  std::string deviceType;
  std::string friendlyName;
  std::string udn;
  std::vector<Service> services;
  std::vector<Device> devices;
};

struct RootDevice {
  Device device;
  HttpUrl base;  // URLBase when the description has one, else its own location
};

// Reads a description fetched from location.
Result<RootDevice> ParseRootDescription(std::string_view xml, const HttpUrl& location);

// Calls visit for every service of dev and of its nested devices: each device's services in
// document order, a device before its nested devices, depth first.
void VisitServices(const Device& dev,
                   const std::function<void(const Device&, const Service&)>& visit);

struct DeviceSearchOptions {
  SsdpSearchOptions ssdp;
  std::chrono::milliseconds fetchTimeout{3000};
  std::size_t maxDescriptionBytes = 256 * 1024;
};

struct FoundDevice {
  std::optional<RootDevice> root;  // none when the description could not be had
  std::string location;
  std::string error;  // why root is none
};

// Searches the LAN for devices of deviceType and fetches each one's description. A description
// is asked for only at the address the answer came from, and its base address must be there too.
Result<std::vector<FoundDevice>> SearchDevices(const Context& ctx, std::string_view deviceType,
                                               const DeviceSearchOptions& options);

// Whether url names the host ip (as a literal address).
bool OnHost(const HttpUrl& url, const netutil::IP& ip);

}  // namespace ostrim::p2p::nat
