#pragma once
// SOAP over HTTP for UPnP control (UPnP device architecture, section 3): an action call to a
// service's control address, and the connection-service client built on it.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "p2p/nat/upnp_client.h"
#include "p2p/nat/url.h"

namespace ostrim::p2p::nat {

using SoapArgs = std::vector<std::pair<std::string, std::string>>;

// A fault answer: the UPnP error code and description the service gave.
class SoapFault : public ErrorImpl {
 public:
  SoapFault(std::string action, int code, std::string description)
      : action_(std::move(action)), code_(code), description_(std::move(description)) {}
  std::string message() const override;
  int code() const { return code_; }
  const std::string& description() const { return description_; }

 private:
  std::string action_;
  int code_;
  std::string description_;
};

// The request body of an action.
std::string SoapEnvelope(std::string_view serviceType, std::string_view action,
                         const SoapArgs& args);

// Reads an action's answer: the out arguments by name, or the fault (HTTP status 500).
Result<std::map<std::string, std::string>> ParseSoapResponse(std::string_view action, long status,
                                                             std::string_view body);

class SoapClient {
 public:
  SoapClient(HttpUrl control, std::string serviceType);

  void SetHTTPTimeout(std::chrono::milliseconds timeout);
  // The context later calls run under (they give up when it ends); Background at first.
  void SetContext(Context ctx);

  Result<std::map<std::string, std::string>> Call(std::string_view action, const SoapArgs& args);

  const HttpUrl& control() const { return control_; }
  const std::string& serviceType() const { return serviceType_; }

 private:
  const HttpUrl control_;
  const std::string serviceType_;
  mutable std::mutex mu_;
  std::chrono::milliseconds timeout_{3000};
  Context ctx_ = Context::Background();
};

// WANIPConnection:1/2 and WANPPPConnection:1 share these actions; the service type tells them
// apart on the wire.
class ConnectionClient : public UpnpClient {
 public:
  explicit ConnectionClient(std::shared_ptr<SoapClient> soap) : soap_(std::move(soap)) {}

  Error AddPortMapping(std::string_view remoteHost, std::uint16_t externalPort,
                       std::string_view protocol, std::uint16_t internalPort,
                       std::string_view internalClient, bool enabled,
                       std::string_view description, std::uint32_t leaseDuration) override;
  Error DeletePortMapping(std::string_view remoteHost, std::uint16_t externalPort,
                          std::string_view protocol) override;
  Result<std::string> GetExternalIPAddress() override;
  Result<NATRSIPStatus> GetNATRSIPStatus() override;

  SoapClient& soap() { return *soap_; }

 private:
  std::shared_ptr<SoapClient> soap_;
};

// The UPnP boolean forms "1"/"0", "true"/"false", "yes"/"no" (any case).
Result<bool> ParseUpnpBool(std::string_view text);

}  // namespace ostrim::p2p::nat
