#pragma once
// Subscription identifiers and the handle a subscriber keeps.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ostrim::rpc {

// A subscription identifier: "0x" and up to 32 hex digits without leading zeros.
using ID = std::string;

// A new identifier from 16 bytes of the system's cryptographic random source, so that one
// subscriber cannot guess another's identifier.
ID NewID();

// The identifier text of 16 random bytes.
ID idFromBytes(std::span<const std::uint8_t, 16> b);

// A queue of errors on which a subscription reports its end.
class ErrorQueue {
 public:
  void push(Error err);
  // Ends the queue: receivers get what is left, then none.
  void close();
  // The next error, waiting for one; none once the queue is closed and empty.
  std::optional<Error> receive();
  std::optional<Error> tryReceive();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Error> items_;
  bool closed_ = false;
};

class Subscription {
 public:
  Subscription(rpc::ID id, std::string ns)
      : ID(std::move(id)), namespace_(std::move(ns)), err_(std::make_shared<ErrorQueue>()) {}

  rpc::ID ID;

  // Where the subscription reports its end.
  const std::shared_ptr<ErrorQueue>& Err() const { return err_; }
  const std::string& Namespace() const { return namespace_; }
  // The identifier as a JSON string.
  Result<std::string> MarshalJSON() const;

  static std::string_view goTypeName() { return "*rpc.Subscription"; }

 private:
  std::string namespace_;
  std::shared_ptr<ErrorQueue> err_;
};

}  // namespace ostrim::rpc
