#pragma once
// A WebSocket server over a raw loopback socket that says exactly what a test tells it to, for
// showing how the client takes broken or hostile peers.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "torrent/io/io.h"
#include "torrent/net/conn.h"
#include "torrent/webtorrent/websocket.h"

namespace torrent::webtorrent::testing {

class RawWsServer {
 public:
  RawWsServer() {
    auto l = net::ListenTCP("tcp4", "127.0.0.1", 0);
    if (!l) throw std::runtime_error(l.error().message());
    listener_ = *l;
  }
  ~RawWsServer() { (void)listener_->Close(); }

  std::string url() const { return "ws://" + listener_->Addr()->String() + "/announce"; }
  void close() { (void)listener_->Close(); }

  // Accepts one connection and reads its upgrade request (into `request`).
  net::ConnPtr accept() {
    auto c = listener_->Accept();
    if (!c) return nullptr;
    (*c)->SetDeadline(net::Clock::now() + std::chrono::seconds(30));
    request.clear();
    std::array<std::uint8_t, 1> b{};
    while (request.find("\r\n\r\n") == std::string::npos) {
      if (io::ReadFull(**c, b).err) return nullptr;
      request.push_back(static_cast<char>(b[0]));
    }
    return *c;
  }
  std::string header(const std::string& name) const {
    const auto at = request.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    const auto start = at + name.size() + 4;
    return request.substr(start, request.find("\r\n", start) - start);
  }
  // Accepts and completes the upgrade.
  net::ConnPtr acceptUpgrade() {
    auto c = accept();
    if (c) send(*c, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                        websocket::acceptKey(header("Sec-WebSocket-Key")) + "\r\n\r\n");
    return c;
  }

  static void send(net::Conn& c, const std::string& bytes) {
    ASSERT_FALSE(c.Write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())).err);
  }
  // An unmasked frame as a server sends it; first is the whole first header byte.
  static std::string frame(std::uint8_t first, const std::string& payload) {
    std::string f(1, static_cast<char>(first));
    const std::uint64_t n = payload.size();
    if (n < 126) {
      f.push_back(static_cast<char>(n));
    } else if (n <= 0xFFFF) {
      f.push_back(126);
      f.push_back(static_cast<char>(n >> 8));
      f.push_back(static_cast<char>(n));
    } else {
      f.push_back(127);
      for (int s = 56; s >= 0; s -= 8) f.push_back(static_cast<char>(n >> s));
    }
    return f + payload;
  }
  static std::string text(const std::string& payload) { return frame(0x81, payload); }

  struct Frame {
    std::uint8_t first = 0;
    bool masked = false;
    std::string payload;
  };
  // One frame from the client, unmasked; first 0 when the stream ended.
  static Frame readFrame(net::Conn& c) {
    Frame f;
    std::array<std::uint8_t, 8> h{};
    if (io::ReadFull(c, std::span(h).first(2)).err) return {};
    f.first = h[0];
    f.masked = (h[1] & 0x80) != 0;
    std::uint64_t n = h[1] & 0x7F;
    if (n == 126) {
      if (io::ReadFull(c, std::span(h).first(2)).err) return {};
      n = (std::uint64_t{h[0]} << 8) | h[1];
    } else if (n == 127) {
      if (io::ReadFull(c, h).err) return {};
      n = 0;
      for (auto x : h) n = n << 8 | x;
    }
    std::array<std::uint8_t, 4> mask{};
    if (f.masked && io::ReadFull(c, mask).err) return {};
    f.payload.resize(n);
    if (n > 0 && io::ReadFull(c, std::span(reinterpret_cast<std::uint8_t*>(f.payload.data()), n)).err) return {};
    if (f.masked) {
      for (std::size_t i = 0; i < n; ++i) f.payload[i] = static_cast<char>(f.payload[i] ^ mask[i % 4]);
    }
    return f;
  }
  // The next text frame's payload, answering nothing and skipping control frames.
  static std::string readText(net::Conn& c) {
    for (;;) {
      const Frame f = readFrame(c);
      if (f.first == 0) return {};
      if ((f.first & 0x0F) == 1) return f.payload;
    }
  }

  std::string request;

 private:
  net::ListenerPtr listener_;
};

}  // namespace torrent::webtorrent::testing
