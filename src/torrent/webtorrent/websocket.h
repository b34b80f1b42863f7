#pragma once
// A WebSocket client for tracker connections (Boost.Beast over the engine's blocking
// connections): text messages out, whole messages in. Every message is capped in size before its
// bytes are gathered; a frame that breaks the protocol ends the connection with an error that
// names the breach.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "torrent/net/conn.h"
#include "torrent/webtorrent/tls_conn.h"

namespace torrent::webtorrent::websocket {

using ostrim::Error;
template <class T>
using Result = ostrim::Result<T>;
using Headers = std::vector<std::pair<std::string, std::string>>;
using DialFunc = std::function<Result<net::ConnPtr>(const ostrim::Context&, std::string_view network, std::string_view addr)>;

inline constexpr std::size_t DefaultMaxMessageSize = 1 << 20;

class Conn {
 public:
  // Takes c before the upgrade, which Handshake runs (Dialer::Dial does both).
  Conn(net::ConnPtr c, std::size_t maxMessageSize);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // The next data message's payload. Pings are answered with pongs on the way; a close frame
  // from the peer is answered and reported as an error. One reader at a time.
  Result<std::string> ReadMessage();
  // Safe to call from any thread, beside a reader.
  Error WriteText(std::string_view text);
  Error WritePing();
  // Ends the connection (and wakes a blocked reader). Repeatable.
  Error Close();
  // The upgrade request for target with the Host header host, and the server's answer. Bounded
  // only by the connection's deadlines.
  Error Handshake(const std::string& host, const std::string& target, const Headers& headers = {});

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

using ConnPtr = std::shared_ptr<Conn>;

struct Dialer {
  // Opens the TCP connection to "host:port"; empty: resolve the host and dial it directly.
  DialFunc DialContext;
  // Bounds the TCP dial, TLS and the upgrade exchange together.
  std::chrono::nanoseconds HandshakeTimeout = std::chrono::seconds(45);
  std::size_t MaxMessageSize = DefaultMaxMessageSize;
  TlsConfig Tls;

  // Connects to a "ws" or "wss" URL, sending the extra headers with the upgrade request. Ending
  // ctx abandons the attempt at any stage.
  Result<ConnPtr> Dial(const ostrim::Context& ctx, const std::string& url, const Headers& headers = {}) const;
  Result<ConnPtr> Dial(const std::string& url, const Headers& headers = {}) const {
    return Dial(ostrim::Context::Background(), url, headers);
  }
};

// The Sec-WebSocket-Accept value for a Sec-WebSocket-Key.
std::string acceptKey(std::string_view key);

}  // namespace torrent::webtorrent::websocket
