#pragma once
// A back end that finds the real one on first use and forwards to it afterwards.

#include <functional>
#include <mutex>
#include <string>

#include "p2p/nat/interface.h"

namespace ostrim::p2p::nat {

class AutoDisc : public Interface {
 public:
  // what names what is searched for ("UPnP or NAT-PMP"); doit searches, once.
  AutoDisc(std::string what, std::function<InterfacePtr()> doit)
      : what_(std::move(what)), doit_(std::move(doit)) {}

  Error AddMapping(std::string_view protocol, int extport, int intport, std::string_view name,
                   std::chrono::nanoseconds lifetime) override;
  Error DeleteMapping(std::string_view protocol, int extport, int intport) override;
  Result<netutil::IP> ExternalIP() override;
  // The found back end's text, else what; waits while discovery runs.
  std::string String() const override;
  bool SupportsMapping() const override { return true; }

 private:
  // Runs discovery the first time (later callers wait for it); the error when nothing was found.
  Error wait();

  const std::string what_;
  std::once_flag once_;
  const std::function<InterfacePtr()> doit_;
  mutable std::mutex mu_;
  InterfacePtr found_;
};

}  // namespace ostrim::p2p::nat
