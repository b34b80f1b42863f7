#pragma once
// The sample node endpoint as a child process on a free local port.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "process.h"

namespace ostrim::testing {

class SampleNode {
 public:
  // Starts the node with extra options (e.g. {"--hang", "snapshot-sync"}) on `port` (0: any free
  // one). ok() is false when it did not come up.
  explicit SampleNode(std::vector<std::string> options = {}, int port = 0);
  ~SampleNode();

  bool ok() const { return !addr_.empty(); }
  // "127.0.0.1:PORT", for --debug.addr.
  const std::string& addr() const { return addr_; }
  int port() const { return port_; }
  // With the option --log-requests: waits until a request whose path contains `part` has
  // arrived (it may still be waiting for its answer). False on deadline.
  bool waitForRequest(const std::string& part, std::chrono::milliseconds deadline);

 private:
  std::unique_ptr<Process> process_;
  std::string addr_;
  int port_ = 0;
};

}  // namespace ostrim::testing
