#pragma once
// A fake Internet Gateway Device on a loopback address: its description over HTTP and the SOAP
// control of its connection services, as a real router serves them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace ostrim::p2p::nat::testing {

struct FakeService {
  std::string serviceType = "urn:schemas-upnp-org:service:WANIPConnection:1";
  std::string controlPath = "/ctl/IPConn";
  bool natEnabled = true;
};

struct FakeIgdOptions {
  std::string host = "127.0.0.1";
  int generation = 1;  // IGD:1 or IGD:2 device types
  std::vector<FakeService> services = {FakeService{}};
  std::string externalIP = "203.0.113.7";
  // Served instead of the built description when not empty.
  std::string description;
  // An extra element written inside <root> (e.g. a URLBase).
  std::string rootExtra;
  // The answer body of every SOAP action, when not empty (to send junk).
  std::string soapOverride;
  // Faults every AddPortMapping with this UPnP error code when not zero.
  int addMappingFault = 0;
  // How long each SOAP answer is held back.
  std::chrono::milliseconds soapDelay{0};
};

struct SoapRecord {
  std::string path;
  std::string soapAction;  // the header
  std::string action;      // the element in the body
  std::map<std::string, std::string> args;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point end;
};

class FakeIgd {
 public:
  explicit FakeIgd(FakeIgdOptions options = {});
  ~FakeIgd();
  FakeIgd(const FakeIgd&) = delete;
  FakeIgd& operator=(const FakeIgd&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  std::string location() const;  // the description's URL
  std::string deviceType() const;  // WANConnectionDevice of its generation

  std::vector<SoapRecord> soapRequests() const;
  int descriptionFetches() const;
  std::vector<std::string> actions() const;

 private:
  std::string buildDescription() const;
  std::string handleSoap(const std::string& path, const std::string& soapAction,
                         const std::string& body, int& status);

  const FakeIgdOptions options_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = -1;

  mutable std::mutex mu_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
  std::vector<SoapRecord> soap_;
  int descriptionFetches_ = 0;
  struct Mapping {
    std::string client;
    std::string internalPort;
    std::string description;
    std::string lease;
  };
  std::map<std::string, Mapping> mappings_;  // by "port/PROTO"
};

}  // namespace ostrim::p2p::nat::testing
