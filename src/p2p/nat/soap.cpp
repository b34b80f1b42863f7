/*
 * Carries UPnP control actions as SOAP over HTTP. A ConnectionClient method turns its parameters
 * into named text arguments and hands them to SoapClient::Call, which wraps them in an envelope,
 * posts it to the control address and has ParseSoapResponse turn the reply into a map of out
 * arguments. Transport failures, malformed replies and device faults all come back as errors, the
 * last as a SoapFault when the device gives a UPnP code. The timeout and context are the mutable
 * state, guarded by a mutex.
 */
#include "p2p/nat/soap.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "base/format.h"
#include "p2p/nat/http.h"
#include "p2p/nat/xml.h"

namespace ostrim::p2p::nat {

namespace {

// Put into each request as its reply limit, since the reply comes from a device on the network and
// is parsed as a whole.
constexpr std::size_t kMaxSoapResponseBytes = 64 * 1024;

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::string SoapFault::message() const {
  // For example "AddPortMapping: UPnP error 718: ConflictInMappingEntry".
  return Sprintf("%s: UPnP error %d: %s", action_, code_, description_);
}

std::string SoapEnvelope(std::string_view serviceType, std::string_view action,
                         const SoapArgs& args) {
  std::string body =
      "<?xml version=\"1.0\"?>\r\n"
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>";
  // The action and argument names go in unescaped, so callers must pass valid XML names; the
  // service type and the values may hold any text, because XmlEscape handles them.
  body += Sprintf("<u:%s xmlns:u=\"%s\">", action, XmlEscape(serviceType));
  for (const auto& [name, value] : args) {
    body += Sprintf("<%s>%s</%s>", name, XmlEscape(value), name);
  }
  body += Sprintf("</u:%s></s:Body></s:Envelope>\r\n", action);
  return body;
}

Result<std::map<std::string, std::string>> ParseSoapResponse(std::string_view action, long status,
                                                             std::string_view body) {
  const auto fail = [&](std::string_view why) {
    return std::unexpected(NewError(Sprintf("%s: %s", action, why)));
  };
  // Status 500 passes here because UPnP sends its faults with it, and the body is needed to read
  // the code. A 500 whose body holds no Fault is turned down further on.
  if (status != 200 && status != 500) return fail(Sprintf("HTTP status %d", status));
  Result<XmlElement> doc = ParseXml(body);
  if (!doc) return std::unexpected(Errorf("%s: %w", action, doc.error()));
  const XmlElement* soapBody = doc->name == "Envelope" ? doc->child("Body") : nullptr;
  if (!soapBody) return fail("answer is not a SOAP envelope");
  if (const XmlElement* fault = soapBody->child("Fault")) {
    const XmlElement* detail = fault->child("detail");
    const XmlElement* upnpError = detail ? detail->child("UPnPError") : nullptr;
    if (!upnpError) return fail("SOAP fault: " + fault->childText("faultstring"));
    const std::string codeText = upnpError->childText("errorCode");
    int code = 0;
    const auto [end, ec] = std::from_chars(codeText.data(), codeText.data() + codeText.size(), code);
    // The whole text must be a number that fits an int: "718" passes, while "718x" and an empty or
    // missing code fail.
    if (ec != std::errc() || end != codeText.data() + codeText.size()) {
      return fail("SOAP fault with a bad error code");
    }
    // A SoapFault rather than plain text, so that a caller can read the numeric code from the
    // error.
    return std::unexpected(MakeError<SoapFault>(std::string(action), code,
                                                upnpError->childText("errorDescription")));
  }
  if (status != 200) return fail(Sprintf("HTTP status %d", status));
  const XmlElement* reply = soapBody->child(std::string(action) + "Response");
  if (!reply) return fail("answer has no " + std::string(action) + "Response");
  std::map<std::string, std::string> out;
  // emplace keeps the first value when a name occurs twice.
  for (const XmlElement& arg : reply->children) out.emplace(arg.name, std::string(TrimSpace(arg.text)));
  return out;
}

// Anything outside the accepted forms, empty text included, is an error and not false, so an odd
// reply is not mistaken for a "no".
Result<bool> ParseUpnpBool(std::string_view text) {
  const std::string t = lower(TrimSpace(text));
  if (t == "1" || t == "true" || t == "yes") return true;
  if (t == "0" || t == "false" || t == "no") return false;
  return std::unexpected(NewError("upnp: bad boolean " + Quote(text)));
}

SoapClient::SoapClient(HttpUrl control, std::string serviceType)
    : control_(std::move(control)), serviceType_(std::move(serviceType)) {}

void SoapClient::SetHTTPTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard lock(mu_);
  timeout_ = timeout;
}

void SoapClient::SetContext(Context ctx) {
  std::lock_guard lock(mu_);
  ctx_ = std::move(ctx);
}

Result<std::map<std::string, std::string>> SoapClient::Call(std::string_view action,
                                                            const SoapArgs& args) {
  HttpRequest request;
  Context ctx = Context::Background();
  {
    // Copies the settings and releases the lock before the HTTP exchange, so a setter never waits
    // for the network. A change made during a call therefore takes effect from the next one.
    std::lock_guard lock(mu_);
    request.timeout = timeout_;
    ctx = ctx_;
  }
  request.method = "POST";
  request.url = control_;
  request.maxResponseBytes = kMaxSoapResponseBytes;
  request.headers = {
      {"Content-Type", "text/xml; charset=\"utf-8\""},
      {"SOAPAction", Sprintf("\"%s#%s\"", serviceType_, action)},
  };
  request.body = SoapEnvelope(serviceType_, action, args);
  Result<HttpResponse> response = HttpDo(ctx, request);
  if (!response) return std::unexpected(response.error());
  return ParseSoapResponse(action, response->status, response->body);
}

Error ConnectionClient::AddPortMapping(std::string_view remoteHost, std::uint16_t externalPort,
                                       std::string_view protocol, std::uint16_t internalPort,
                                       std::string_view internalClient, bool enabled,
                                       std::string_view description,
                                       std::uint32_t leaseDuration) {
  // SoapArgs is a vector and not a map so that the arguments go out in the order listed here,
  // which is the order the UPnP action defines.
  return ErrorOf(soap_->Call("AddPortMapping",
                             {
                                 {"NewRemoteHost", std::string(remoteHost)},
                                 {"NewExternalPort", std::to_string(externalPort)},
                                 {"NewProtocol", std::string(protocol)},
                                 {"NewInternalPort", std::to_string(internalPort)},
                                 {"NewInternalClient", std::string(internalClient)},
                                 {"NewEnabled", enabled ? "1" : "0"},
                                 {"NewPortMappingDescription", std::string(description)},
                                 {"NewLeaseDuration", std::to_string(leaseDuration)},
                             }));
}

Error ConnectionClient::DeletePortMapping(std::string_view remoteHost, std::uint16_t externalPort,
                                          std::string_view protocol) {
  // UPnP identifies a mapping by remote host, external port and protocol, so unlike NAT-PMP the
  // internal port plays no part.
  return ErrorOf(soap_->Call("DeletePortMapping", {
                                                      {"NewRemoteHost", std::string(remoteHost)},
                                                      {"NewExternalPort", std::to_string(externalPort)},
                                                      {"NewProtocol", std::string(protocol)},
                                                  }));
}

Result<std::string> ConnectionClient::GetExternalIPAddress() {
  auto out = soap_->Call("GetExternalIPAddress", {});
  if (!out) return std::unexpected(out.error());
  // A reply without this argument gives an empty string and no error; the text is not checked to
  // be an IP address here.
  return (*out)["NewExternalIPAddress"];
}

Result<NATRSIPStatus> ConnectionClient::GetNATRSIPStatus() {
  auto out = soap_->Call("GetNATRSIPStatus", {});
  if (!out) return std::unexpected(out.error());
  // If the argument is absent, operator[] yields an empty string, which ParseUpnpBool rejects, so
  // both flags must be present for a status to be returned.
  const Result<bool> rsip = ParseUpnpBool((*out)["NewRSIPAvailable"]);
  if (!rsip) return std::unexpected(rsip.error());
  const Result<bool> nat = ParseUpnpBool((*out)["NewNATEnabled"]);
  if (!nat) return std::unexpected(nat.error());
  return NATRSIPStatus{*rsip, *nat};
}

}  // namespace ostrim::p2p::nat
