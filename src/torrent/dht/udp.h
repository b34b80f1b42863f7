#pragma once
// The DHT's UDP socket: datagrams in and out, and a Close that wakes a reader blocked on it.

#include <chrono>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "torrent/dht/krpc.h"
#include "torrent/net/addr.h"

namespace torrent::dht {

class UdpSocket {
 public:
  // Binds network ("udp4" or "udp6") on host:port; an empty host is every address.
  static Result<std::shared_ptr<UdpSocket>> Listen(std::string_view network, std::string_view host,
                                                   std::uint16_t port);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  enum class ReadStatus { Got, Timeout, Closed };
  // The next datagram into buf (resized to its length; longer ones are cut), waiting until the
  // deadline.
  ReadStatus ReadFrom(std::vector<std::uint8_t>& buf, NodeAddr& from, std::chrono::steady_clock::time_point deadline);
  Error WriteTo(std::span<const std::uint8_t> b, const NodeAddr& to);
  net::AddrPtr Addr() const { return addr_; }
  bool IsV6() const { return v6_; }
  void Close();

 private:
  UdpSocket(int fd, int wake, bool v6, net::AddrPtr addr) : fd_(fd), wake_(wake), v6_(v6), addr_(std::move(addr)) {}
  int fd_;
  int wake_;  // an eventfd that Close signals
  bool v6_;
  net::AddrPtr addr_;
  std::mutex mu_;
  bool closed_ = false;
};

}  // namespace torrent::dht
