/*
 * Runs discovery at most once, through wait(), which each forwarding call passes first; a failed
 * search therefore gives the same error on every later call.
 */
#include "p2p/nat/autodisc.h"

#include "base/format.h"

namespace ostrim::p2p::nat {

Error AutoDisc::wait() {
  std::call_once(once_, [this] {
    // Held for the whole search, which is why String() blocks meanwhile; doit_ must not call back
    // into this object.
    std::lock_guard lock(mu_);
    try {
      found_ = doit_();
    } catch (...) {
      // A discovery that breaks finds nothing; it is not retried.
      found_ = nullptr;
    }
  });
  std::lock_guard lock(mu_);
  if (!found_) return NewError(Sprintf("no %s router discovered", what_));
  return {};
}

Error AutoDisc::AddMapping(std::string_view protocol, int extport, int intport,
                           std::string_view name, std::chrono::nanoseconds lifetime) {
  if (Error err = wait()) return err;
  // Read without mu_: found_ is assigned only inside call_once, which has completed when wait()
  // returns.
  return found_->AddMapping(protocol, extport, intport, name, lifetime);
}

Error AutoDisc::DeleteMapping(std::string_view protocol, int extport, int intport) {
  if (Error err = wait()) return err;
  return found_->DeleteMapping(protocol, extport, intport);
}

Result<netutil::IP> AutoDisc::ExternalIP() {
  if (Error err = wait()) return std::unexpected(err);
  return found_->ExternalIP();
}

std::string AutoDisc::String() const {
  std::lock_guard lock(mu_);
  if (found_) return found_->String();
  return what_;
}

}  // namespace ostrim::p2p::nat
