#pragma once
// A fake SSDP responder on a loopback UDP port: it answers M-SEARCH datagrams whose search
// target it knows with the locations it was given, the way devices on a LAN answer.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrim::p2p::nat::testing {

struct SsdpEntry {
  std::string st;
  std::string location;
};

class FakeSsdp {
 public:
  explicit FakeSsdp(std::vector<SsdpEntry> entries, std::string host = "127.0.0.1");
  ~FakeSsdp();
  FakeSsdp(const FakeSsdp&) = delete;
  FakeSsdp& operator=(const FakeSsdp&) = delete;

  bool ok() const { return fd_ >= 0; }
  // "host:port", the search address to give the client.
  std::string address() const;
  // Search targets received, in order.
  std::vector<std::string> searches() const;

 private:
  void run();

  std::vector<SsdpEntry> entries_;
  std::string host_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<std::string> searches_;
};

}  // namespace ostrim::p2p::nat::testing
