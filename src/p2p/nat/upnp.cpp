/*
 * Finds a UPnP gateway on the LAN and manages port mappings on it. The search walks the devices
 * that answered, matches their services against a table of accepted types and keeps the first one
 * whose gateway reports NAT as enabled. Each candidate gets a SOAP client on its resolved control
 * address, and the back end built around that client carries the later calls. A back end sends its
 * requests through one lock and one timestamp, so calls from several threads queue up and may
 * block.
 */
#include "p2p/nat/upnp.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <thread>

#include "base/format.h"
#include "p2p/nat/race.h"
#include "p2p/nat/soap.h"

namespace ostrim::p2p::nat {

namespace {

// Two service types stand in both tables under different names, so the name reported later also
// tells which device generation was searched.
constexpr std::array<ServiceRow, 2> kIGDv1{{
    {"urn:schemas-upnp-org:service:WANIPConnection:1", "IGDv1-IP1"},
    {"urn:schemas-upnp-org:service:WANPPPConnection:1", "IGDv1-PPP1"},
}};
constexpr std::array<ServiceRow, 3> kIGDv2{{
    {"urn:schemas-upnp-org:service:WANIPConnection:1", "IGDv2-IP1"},
    {"urn:schemas-upnp-org:service:WANIPConnection:2", "IGDv2-IP2"},
    {"urn:schemas-upnp-org:service:WANPPPConnection:1", "IGDv2-PPP1"},
}};

std::string upper(std::string_view s) {
  std::string out(s);
  // toupper is undefined for negative values, hence the unsigned char parameter.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// Whole seconds of d, kept within what the 32-bit lease field can carry.
std::uint32_t leaseSeconds(std::chrono::nanoseconds d) {
  // Fractions are dropped: 1.5 s gives 1 and 0.9 s gives 0. The upper cap is reachable, as 64-bit
  // nanoseconds run to about 9.2 billion seconds while the field ends at 4294967295; a bare cast
  // would wrap.
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  if (secs <= 0) return 0;
  return static_cast<std::uint32_t>(
      std::min<long long>(secs, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

std::span<const ServiceRow> IGDv1Rows() { return kIGDv1; }
std::span<const ServiceRow> IGDv2Rows() { return kIGDv2; }

Upnp::Upnp(RootDevice dev, std::string service, std::shared_ptr<UpnpClient> client,
           InterfaceAddrsFunc interfaceAddrs)
    : dev_(std::move(dev)),
      service_(std::move(service)),
      client_(std::move(client)),
      interfaceAddrs_(std::move(interfaceAddrs)) {}

// Runs action under the lock, first waiting out the rest of the spacing: 50 ms after the previous
// request ended, the caller sleeps another 150 ms. The mutex is held through the sleep and the
// request and is not recursive, so action must not call a method that lands here again.
Error Upnp::withRateLimit(const std::function<Error()>& action) {
  std::lock_guard lock(mu_);
  if (lastReqTime_) {
    const auto since = std::chrono::steady_clock::now() - *lastReqTime_;
    if (since < kRequestSpacing) std::this_thread::sleep_for(kRequestSpacing - since);
  }
  Error err = action();
  // Stamped after the action, and after a failed one too, so a slow request is still followed by
  // the full pause.
  lastReqTime_ = std::chrono::steady_clock::now();
  return err;
}

bool Upnp::natEnabled() {
  bool ok = false;
  const Error err = withRateLimit([&]() -> Error {
    Result<NATRSIPStatus> status = client_->GetNATRSIPStatus();
    if (!status) return status.error();
    ok = status->natEnabled;
    return {};
  });
  // A failed request counts the same as a service with NAT switched off.
  return !err && ok;
}

Result<netutil::IP> Upnp::internalAddress() const {
  // The host has to be a literal address, as names are not resolved here.
  const auto devIP = netutil::ParseIP(dev_.base.host);
  if (!devIP || !devIP->To4()) {
    return std::unexpected(NewError(Sprintf("lookup %s: no IPv4 address", dev_.base.host)));
  }
  const netutil::UDPAddr devAddr{*devIP->To4(), dev_.base.port};
  Result<std::vector<netutil::IPNet>> addrs = interfaceAddrs_();
  if (!addrs) return std::unexpected(addrs.error());
  for (const netutil::IPNet& net : *addrs) {
    if (net.Contains(devAddr.ip)) return net.ip;
  }
  return std::unexpected(NewError(Sprintf("could not find local address in same net as %v", devAddr)));
}

Error Upnp::AddMapping(std::string_view protocol, int extport, int intport, std::string_view name,
                       std::chrono::nanoseconds lifetime) {
  // Looked up before anything is sent, so a failure here leaves the gateway's mappings untouched.
  // The old mapping of the port is then deleted and its result dropped, because a port without a
  // mapping may be answered with an error. Delete and add take the lock separately, so another
  // thread's request can run between them.
  Result<netutil::IP> ip = internalAddress();
  if (!ip) return ip.error();
  const std::string proto = upper(protocol);
  const std::uint32_t lifetimeS = leaseSeconds(lifetime);
  const auto ext = static_cast<std::uint16_t>(extport);
  const auto in = static_cast<std::uint16_t>(intport);
  (void)withRateLimit([&] { return client_->DeletePortMapping("", ext, proto); });
  return withRateLimit([&] {
    return client_->AddPortMapping("", ext, proto, in, ip->String(), true, name, lifetimeS);
  });
}

Error Upnp::DeleteMapping(std::string_view protocol, int extport, int /*intport*/) {
  const std::string proto = upper(protocol);
  return withRateLimit(
      [&] { return client_->DeletePortMapping("", static_cast<std::uint16_t>(extport), proto); });
}

Result<netutil::IP> Upnp::ExternalIP() {
  std::string text;
  const Error err = withRateLimit([&]() -> Error {
    Result<std::string> r = client_->GetExternalIPAddress();
    if (!r) return r.error();
    text = std::move(*r);
    return {};
  });
  if (err) return std::unexpected(err);
  const auto ip = netutil::ParseIP(text);
  if (!ip) return std::unexpected(NewError("bad IP in response"));
  // ParseIP yields 4 or 16 bytes, so To16 has a value here; an IPv4 address comes back in its
  // mapped 16-byte form.
  return *ip->To16();
}

InterfacePtr SearchUPnP(const Context& ctx, std::string_view deviceType,
                        std::span<const ServiceRow> rows, const UPnPDiscoveryOptions& options) {
  DeviceSearchOptions search;
  search.ssdp = options.ssdp;
  search.fetchTimeout = options.requestTimeout;
  Result<std::vector<FoundDevice>> devices = SearchDevices(ctx, deviceType, search);
  if (!devices) return nullptr;
  std::shared_ptr<Upnp> found;
  for (const FoundDevice& dev : *devices) {
    if (found || ctx.done()) break;
    if (!dev.root) continue;
    VisitServices(dev.root->device, [&](const Device&, const Service& service) {
      // The visitor returns nothing and so cannot stop the walk; once a back end is found, the
      // remaining services are passed over here.
      if (found || ctx.done()) return;
      const auto row = std::find_if(rows.begin(), rows.end(), [&](const ServiceRow& r) {
        return r.serviceType == service.serviceType;
      });
      if (row == rows.end()) return;
      Result<HttpUrl> control = ResolveUrl(dev.root->base, service.controlURL);
      // The device's services answer at the device's own address.
      if (!control || control->host != dev.root->base.host) return;
      // This handle is kept beside the client built on it so that the context can be swapped after
      // the probe.
      auto soap = std::make_shared<SoapClient>(*control, service.serviceType);
      soap->SetHTTPTimeout(options.requestTimeout);
      soap->SetContext(ctx);
      auto backend = std::make_shared<Upnp>(*dev.root, std::string(row->name),
                                            std::make_shared<ConnectionClient>(soap),
                                            options.interfaceAddrs);
      if (backend->natEnabled()) {
        // The search's context ends with the search; the back end's later requests must not.
        soap->SetContext(Context::Background());
        found = std::move(backend);
      }
    });
  }
  return found;
}

InterfacePtr discoverUPnP(const Context& ctx, const UPnPDiscoveryOptions& options) {
  // Each closure copies the options, so neither depends on the caller's object staying alive.
  return FirstFound(ctx, {
                             [options](const Context& c) { return SearchUPnP(c, kIGDv1Device, IGDv1Rows(), options); },
                             [options](const Context& c) { return SearchUPnP(c, kIGDv2Device, IGDv2Rows(), options); },
                         });
}

}  // namespace ostrim::p2p::nat
