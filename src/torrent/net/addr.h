#pragma once
// Network addresses: what a connection or listener reports as its local and remote end.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "torrent/net/ip.h"

namespace torrent::net {

// Anything that names a peer by text (the engine's PeerRemoteAddr).
class TextAddr {
 public:
  virtual ~TextAddr() = default;
  virtual std::string String() const = 0;
};

// A network address: a text and the name of its network ("tcp", "udp", "utp", ...).
class Addr : public TextAddr {
 public:
  virtual std::string Network() const = 0;
  // The IP and port when the address is an IP transport address (TCP and UDP).
  virtual std::optional<std::pair<IP, std::uint16_t>> ipPort() const { return std::nullopt; }
};

using AddrPtr = std::shared_ptr<const Addr>;

// An IP transport address under a network name; its text is "ip:port", the IP bracketed when it
// holds a colon.
class IPAddr final : public Addr {
 public:
  IPAddr(std::string network, IP ip, std::uint16_t port)
      : network_(std::move(network)), ip_(ip), port_(port) {}
  std::string Network() const override { return network_; }
  std::string String() const override { return JoinHostPort(ipString(ip_), std::to_string(port_)); }
  std::optional<std::pair<IP, std::uint16_t>> ipPort() const override {
    return std::pair{ip_, port_};
  }
  const IP& ip() const { return ip_; }
  std::uint16_t port() const { return port_; }

 private:
  std::string network_;
  IP ip_;
  std::uint16_t port_;
};

// Whether the network name is one whose addresses are IP transport addresses.
bool isTcpOrUdp(std::string_view network);

}  // namespace torrent::net
