#pragma once
// A WebSocket client (RFC 6455) for tracker connections: text messages out, whole messages in.
// Every message is capped in size before its bytes are gathered; a frame that breaks the
// protocol ends the connection with an error that names the breach.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
  Conn(net::ConnPtr c, std::string buffered, std::size_t maxMessageSize);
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

 private:
  struct frameHeader {
    bool fin = false;
    std::uint8_t opcode = 0;
    std::uint64_t length = 0;
  };
  Result<frameHeader> readHeader();
  Error readExact(std::span<std::uint8_t> out);
  static std::vector<std::uint8_t> maskedFrame(std::uint8_t opcode, std::span<const std::uint8_t> payload);
  Error writeFrame(std::uint8_t opcode, std::span<const std::uint8_t> payload);
  Error handleControl(const frameHeader& h, std::string payload);

  net::ConnPtr conn_;
  std::string buffered_;  // read past the handshake response, consumed first
  std::size_t bufferedAt_ = 0;
  const std::size_t maxMessageSize_;
  std::mutex writeMu_;
  bool closeSent_ = false;  // under writeMu_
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
