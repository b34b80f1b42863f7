/*
 * Turns a device search into a list of parsed UPnP descriptions. SearchDevices takes the SSDP
 * answers one by one, checks that each location lies on the answering host, fetches the XML and
 * has ParseRootDescription build the device tree. The resulting base address is then checked
 * against the same host. A device that fails on the way stays in the list with its error text, so
 * one bad answer does not spoil the others.
 */
#include "p2p/nat/device.h"

#include "base/format.h"
#include "p2p/nat/http.h"
#include "p2p/nat/xml.h"

namespace ostrim::p2p::nat {

namespace {

// Calls itself for each nested "device", so the result mirrors the nesting of the document.
// Elements of other names inside the two lists are skipped.
Device readDevice(const XmlElement& el) {
  Device dev;
  dev.deviceType = el.childText("deviceType");
  dev.friendlyName = el.childText("friendlyName");
  dev.udn = el.childText("UDN");
  if (const XmlElement* list = el.child("serviceList")) {
    for (const XmlElement& s : list->children) {
      if (s.name != "service") continue;
      dev.services.push_back(Service{s.childText("serviceType"), s.childText("serviceId"),
                                     s.childText("controlURL"), s.childText("SCPDURL"),
                                     s.childText("eventSubURL")});
    }
  }
  if (const XmlElement* list = el.child("deviceList")) {
    for (const XmlElement& d : list->children) {
      if (d.name == "device") dev.devices.push_back(readDevice(d));
    }
  }
  return dev;
}

}  // namespace

Result<RootDevice> ParseRootDescription(std::string_view xml, const HttpUrl& location) {
  Result<XmlElement> doc = ParseXml(xml);
  if (!doc) return std::unexpected(doc.error());
  if (doc->name != "root") return std::unexpected(NewError("upnp: description has no root element"));
  const XmlElement* device = doc->child("device");
  if (!device) return std::unexpected(NewError("upnp: description has no device"));
  RootDevice root;
  root.device = readDevice(*device);
  root.base = location;
  // URLBase replaces the fetch location when present and not empty; one that does not parse fails
  // the whole description, with no fall back to location.
  if (const std::string urlBase = doc->childText("URLBase"); !urlBase.empty()) {
    Result<HttpUrl> base = ParseHttpUrl(urlBase);
    if (!base) return std::unexpected(base.error());
    root.base = std::move(*base);
  }
  return root;
}

void VisitServices(const Device& dev,
                   const std::function<void(const Device&, const Service&)>& visit) {
  for (const Service& s : dev.services) visit(dev, s);
  for (const Device& d : dev.devices) VisitServices(d, visit);
}

// Compares literal addresses only: a URL with a host name gives false, even if that name would
// resolve to ip.
bool OnHost(const HttpUrl& url, const netutil::IP& ip) {
  const auto host = netutil::ParseIP(url.host);
  return host && host->Equal(ip);
}

Result<std::vector<FoundDevice>> SearchDevices(const Context& ctx, std::string_view deviceType,
                                               const DeviceSearchOptions& options) {
  Result<std::vector<SsdpAnswer>> answers = SsdpSearch(ctx, deviceType, options.ssdp);
  if (!answers) return std::unexpected(answers.error());
  std::vector<FoundDevice> found;
  for (const SsdpAnswer& answer : *answers) {
    // An ended context stops the loop without an error; the caller gets the devices handled so
    // far.
    if (ctx.done()) break;
    FoundDevice dev;
    dev.location = answer.location;
    // Gathers the ways one device can fail into a single Result, so that each early return ends up
    // in dev.error below and the loop goes on.
    const auto fetch = [&]() -> Result<RootDevice> {
      Result<HttpUrl> location = ParseHttpUrl(answer.location);
      if (!location) return std::unexpected(location.error());
      // Whoever answers a multicast search could name any address here; a device describes
      // itself from its own address or not at all.
      if (!OnHost(*location, answer.from)) {
        return std::unexpected(NewError(Sprintf("upnp: location %s is not on the answering host %v",
                                                answer.location, answer.from)));
      }
      HttpRequest request;
      request.url = *location;
      request.timeout = options.fetchTimeout;
      request.maxResponseBytes = options.maxDescriptionBytes;
      Result<HttpResponse> response = HttpDo(ctx, request);
      if (!response) return std::unexpected(response.error());
      if (response->status != 200) {
        return std::unexpected(NewError(Sprintf("upnp: GET %s: HTTP status %d", answer.location,
                                                response->status)));
      }
      Result<RootDevice> root = ParseRootDescription(response->body, *location);
      // URLBase comes from the fetched body and may name another host than the location did, hence
      // the second check. Without a URLBase the base is the location, already found to match.
      if (root && !OnHost(root->base, answer.from)) {
        return std::unexpected(NewError(Sprintf("upnp: base address %s is not on the answering host %v",
                                                root->base.String(), answer.from)));
      }
      return root;
    };
    Result<RootDevice> root = fetch();
    if (root) dev.root = std::move(*root);
    else dev.error = root.error().message();
    found.push_back(std::move(dev));
  }
  return found;
}

}  // namespace ostrim::p2p::nat
