/*
 * Serves a description and SOAP control calls from an HTTP server on its own thread, and records
 * each control call for the tests. A POST goes to handleSoap, which parses the body, finds the
 * service by path, waits out a configured delay and then answers from the options or the mapping
 * table. The handlers run on server threads, so counters, records and mappings are guarded by mu_,
 * while the options are const and read without it. The destructor wakes delayed answers before it
 * stops the server.
 */
#include "fake_igd.h"

#include <httplib.h>

#include "base/format.h"
#include "p2p/nat/xml.h"

namespace ostrim::p2p::nat::testing {

namespace {

// Inserts inner as it stands, so callers must pass well-formed XML.
std::string envelope(const std::string& inner) {
  return "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>" +
         inner + "</s:Body></s:Envelope>\r\n";
}

// Builds only the body. The caller must also set the HTTP status to 500, because the POST handler
// starts from 200.
std::string fault(int code, const std::string& description) {
  return envelope(Sprintf(
      "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
      "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>%d</errorCode>"
      "<errorDescription>%s</errorDescription></UPnPError></detail></s:Fault>",
      code, description));
}

std::string reply(const std::string& serviceType, const std::string& action,
                  const std::vector<std::pair<std::string, std::string>>& out) {
  std::string inner = Sprintf("<u:%sResponse xmlns:u=\"%s\">", action, serviceType);
  // Values are escaped but element names are not. An empty list gives a bare response element, as
  // for AddPortMapping.
  for (const auto& [k, v] : out) inner += Sprintf("<%s>%s</%s>", k, XmlEscape(v), k);
  inner += Sprintf("</u:%sResponse>", action);
  return envelope(inner);
}

}  // namespace

FakeIgd::FakeIgd(FakeIgdOptions options) : options_(std::move(options)) {
  server_ = std::make_unique<httplib::Server>();
  server_->Get("/rootDesc.xml", [this](const httplib::Request&, httplib::Response& res) {
    {
      // Held only for the count, not while the body is built.
      std::lock_guard lock(mu_);
      ++descriptionFetches_;
    }
    res.set_content(options_.description.empty() ? buildDescription() : options_.description,
                    "text/xml");
  });
  // Takes every path below /ctl/, so a call to an unknown service is still recorded and gets a
  // fault instead of a 404.
  server_->Post(R"(/ctl/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    int status = 200;
    const std::string body =
        handleSoap(req.path, req.get_header_value("SOAPAction"), req.body, status);
    res.status = status;
    res.set_content(body, "text/xml; charset=\"utf-8\"");
  });
  // Binding comes before the thread starts, so the port is known when the constructor returns. If
  // it fails, no thread is started and ok() is false.
  port_ = server_->bind_to_any_port(options_.host);
  if (port_ <= 0) return;
  // The loop below waits until the server runs, so a test can connect as soon as it has the
  // object.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeIgd::~FakeIgd() {
  {
    // Setting the flag under the lock keeps a handler that has just checked it, but does not yet
    // wait, from missing the wake-up. Without the wake-up, stopping would have to wait for held
    // answers, up to the full soapDelay.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  // Not joinable when binding failed, as there is then no server to stop.
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string FakeIgd::location() const {
  return Sprintf("http://%s:%d/rootDesc.xml", options_.host, port_);
}

std::string FakeIgd::deviceType() const {
  return Sprintf("urn:schemas-upnp-org:device:WANConnectionDevice:%d", options_.generation);
}

std::vector<SoapRecord> FakeIgd::soapRequests() const {
  std::lock_guard lock(mu_);
  return soap_;
}

std::vector<std::string> FakeIgd::actions() const {
  std::vector<std::string> out;
  // Works on the copy soapRequests returns. That call takes mu_, which is not recursive, so this
  // must not be called with the lock held.
  for (const SoapRecord& r : soapRequests()) out.push_back(r.action);
  return out;
}

int FakeIgd::descriptionFetches() const {
  std::lock_guard lock(mu_);
  return descriptionFetches_;
}

std::string FakeIgd::buildDescription() const {
  const int g = options_.generation;
  std::string services;
  for (const FakeService& s : options_.services) {
    // The part after the last slash, so "/ctl/IPConn" gives "IPConn". Without a slash rfind gives
    // npos, adding 1 wraps to 0, and the whole path is used.
    const std::string id = s.controlPath.substr(s.controlPath.rfind('/') + 1);
    services += Sprintf(
        "<service><serviceType>%s</serviceType><serviceId>urn:upnp-org:serviceId:%s</serviceId>"
        "<controlURL>%s</controlURL><eventSubURL>/evt/%s</eventSubURL><SCPDURL>/%s.xml</SCPDURL>"
        "</service>",
        s.serviceType, id, s.controlPath, id, id);
  }
  // The arguments follow the order of the placeholders: the extra root element, the generation for
  // each of the three device types, then the service list. The configured services thus sit in the
  // innermost device, two levels below the root device.
  return Sprintf(
      "<?xml version=\"1.0\"?>\r\n"
      "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
      "<specVersion><major>1</major><minor>0</minor></specVersion>%s"
      "<device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:%d</deviceType>"
      "<friendlyName>Fake router</friendlyName><manufacturer>ostrim</manufacturer>"
      "<modelName>fake</modelName><UDN>uuid:fa4e0000-0000-0000-0000-000000000001</UDN>"
      "<serviceList><service>"
      "<serviceType>urn:schemas-upnp-org:service:Layer3Forwarding:1</serviceType>"
      "<serviceId>urn:upnp-org:serviceId:L3Forwarding1</serviceId>"
      "<controlURL>/ctl/L3F</controlURL><eventSubURL>/evt/L3F</eventSubURL>"
      "<SCPDURL>/L3F.xml</SCPDURL></service></serviceList>"
      "<deviceList><device>"
      "<deviceType>urn:schemas-upnp-org:device:WANDevice:%d</deviceType>"
      "<friendlyName>WAN device</friendlyName><UDN>uuid:fa4e0000-0000-0000-0000-000000000002</UDN>"
      "<serviceList><service>"
      "<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>"
      "<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>"
      "<controlURL>/ctl/CmnIfCfg</controlURL><eventSubURL>/evt/CmnIfCfg</eventSubURL>"
      "<SCPDURL>/WANCfg.xml</SCPDURL></service></serviceList>"
      "<deviceList><device>"
      "<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:%d</deviceType>"
      "<friendlyName>WAN connection</friendlyName>"
      "<UDN>uuid:fa4e0000-0000-0000-0000-000000000003</UDN>"
      "<serviceList>%s</serviceList>"
      "</device></deviceList></device></deviceList></device></root>\r\n",
      options_.rootExtra, g, g, g, services);
}

std::string FakeIgd::handleSoap(const std::string& path, const std::string& soapAction,
                                const std::string& body, int& status) {
  SoapRecord rec;
  // Taken before the lock and the delay, so start to end covers the whole time the call was held.
  rec.start = std::chrono::steady_clock::now();
  rec.path = path;
  rec.soapAction = soapAction;
  const auto doc = ParseXml(body);
  const XmlElement* call = nullptr;
  if (doc) {
    // The called action is the first element inside Body. The pointer leads into doc, which must
    // therefore live as long as call is used.
    if (const XmlElement* b = doc->child("Body"); b && !b->children.empty()) call = &b->children[0];
  }
  if (call) {
    rec.action = call->name;
    for (const XmlElement& a : call->children) rec.args[a.name] = std::string(TrimSpace(a.text));
  }
  const FakeService* service = nullptr;
  // If two services share a path, the later one wins. The description also names /ctl/L3F and
  // /ctl/CmnIfCfg, which match nothing here unless the options list them, so calls there get fault
  // 401.
  for (const FakeService& s : options_.services) {
    if (s.controlPath == path) service = &s;
  }
  std::string out;
  {
    std::unique_lock lock(mu_);
    // Held back answers end early when the device shuts down.
    if (options_.soapDelay.count() > 0) {
      // Waiting releases mu_, so several calls can be held at once and their recorded times
      // overlap.
      stopCv_.wait_for(lock, options_.soapDelay, [&] { return stopping_; });
    }
    const std::string serviceType = service ? service->serviceType : "";
    // The header must be the quoted service type and action, such as
    // "urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping" with its quotes. It has to
    // agree with both the path and the body.
    if (!call || !service || soapAction != "\"" + serviceType + "#" + rec.action + "\"") {
      status = 500;
      out = fault(401, "Invalid Action");
    } else if (!options_.soapOverride.empty()) {
      // Sent with status 200, and the mapping table stays untouched.
      out = options_.soapOverride;
    } else if (rec.action == "GetExternalIPAddress") {
      out = reply(serviceType, rec.action, {{"NewExternalIPAddress", options_.externalIP}});
    } else if (rec.action == "GetNATRSIPStatus") {
      out = reply(serviceType, rec.action,
                  {{"NewRSIPAvailable", "0"}, {"NewNATEnabled", service->natEnabled ? "1" : "0"}});
    } else if (rec.action == "GetStatusInfo") {
      out = reply(serviceType, rec.action,
                  {{"NewConnectionStatus", "Connected"}, {"NewLastConnectionError", "ERROR_NONE"},
                   {"NewUptime", "1234"}});
    } else if (rec.action == "GetConnectionTypeInfo") {
      out = reply(serviceType, rec.action,
                  {{"NewConnectionType", "IP_Routed"}, {"NewPossibleConnectionTypes", "IP_Routed"}});
    } else if (rec.action == "AddPortMapping") {
      if (options_.addMappingFault != 0) {
        status = 500;
        // The text is the same whatever code the options set.
        out = fault(options_.addMappingFault, "ConflictInMappingEntry");
      } else {
        // The key joins port and protocol, as in "30303/TCP". A second add under the same key
        // replaces the first without a conflict fault. The lease is kept as text and does not run
        // out.
        mappings_[rec.args["NewExternalPort"] + "/" + rec.args["NewProtocol"]] =
            Mapping{rec.args["NewInternalClient"], rec.args["NewInternalPort"],
                    rec.args["NewPortMappingDescription"], rec.args["NewLeaseDuration"]};
        out = reply(serviceType, rec.action, {});
      }
    } else if (rec.action == "DeletePortMapping") {
      // erase returns how many entries it removed, so 0 means there was no such mapping.
      if (mappings_.erase(rec.args["NewExternalPort"] + "/" + rec.args["NewProtocol"]) == 0) {
        status = 500;
        out = fault(714, "NoSuchEntryInArray");
      } else {
        out = reply(serviceType, rec.action, {});
      }
    } else if (rec.action == "GetSpecificPortMappingEntry") {
      const auto it = mappings_.find(rec.args["NewExternalPort"] + "/" + rec.args["NewProtocol"]);
      if (it == mappings_.end()) {
        status = 500;
        out = fault(714, "NoSuchEntryInArray");
      } else {
        out = reply(serviceType, rec.action,
                    {{"NewInternalPort", it->second.internalPort},
                     {"NewInternalClient", it->second.client},
                     {"NewEnabled", "1"},
                     {"NewPortMappingDescription", it->second.description},
                     {"NewLeaseDuration", it->second.lease}});
      }
    } else {
      status = 500;
      out = fault(401, "Invalid Action");
    }
    rec.end = std::chrono::steady_clock::now();
    // Faulted calls are recorded too. The order is that of completion, and rec must not be used
    // after the move.
    soap_.push_back(std::move(rec));
  }
  return out;
}

}  // namespace ostrim::p2p::nat::testing
