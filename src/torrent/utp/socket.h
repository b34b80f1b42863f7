#pragma once
// uTP (BEP 29) over one UDP socket, through libutp: a listener for incoming connections and a
// dialer for outgoing ones share the socket. libutp is single-threaded, so every call into it is
// made under the socket's one mutex; a driver thread reads datagrams and runs its timers.

#include <memory>
#include <string_view>

#include "base/context.h"
#include "torrent/net/conn.h"

namespace torrent::utp {

class Socket : public net::Listener {
 public:
  // Binds a UDP socket on host:port (network "udp4", "udp6" or "udp"; empty host: every
  // address) and starts its driver thread.
  static net::Result<std::shared_ptr<Socket>> Listen(std::string_view network,
                                                     std::string_view host, std::uint16_t port);

  // Incoming connections wait in a bounded queue; beyond it they are refused.
  net::Result<net::ConnPtr> Accept() override = 0;
  net::AddrPtr Addr() const override = 0;
  // Stops the driver thread, fails every connection of the socket and closes the UDP socket.
  // Connections are torn down, not closed gracefully.
  net::Error Close() override = 0;

  virtual net::Result<net::ConnPtr> Dial(const ostrim::Context& ctx, const net::IP& ip,
                                         std::uint16_t port) = 0;
};

}  // namespace torrent::utp
