// Reads a WebSocket tracker's byte stream as the tracker client does: frames into messages,
// messages into announce responses, their byte strings into info hashes. Whatever the tracker
// sends ends in messages within the size cap or in an error, never in a crash or a hang.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "torrent/webtorrent/byte_string.h"
#include "torrent/webtorrent/messages.h"
#include "torrent/webtorrent/websocket.h"

namespace {

using namespace torrent;

constexpr std::size_t maxMessage = 4096;

// The tracker's side: the upgrade, the input, then the end of the stream. What the client writes
// after its upgrade request is dropped.
class inputConn final : public net::Conn {
 public:
  explicit inputConn(std::span<const std::uint8_t> in) : in_(in) {}
  io::IoResult Read(std::span<std::uint8_t> buf) override {
    if (closed_) return {0, net::ErrClosed()};
    if (upgradeAt_ < upgrade_.size()) {
      const std::size_t n = std::min(buf.size(), upgrade_.size() - upgradeAt_);
      std::memcpy(buf.data(), upgrade_.data() + upgradeAt_, n);
      upgradeAt_ += n;
      return {n, {}};
    }
    if (in_.empty()) return {0, io::ErrEOF()};
    const std::size_t n = std::min(buf.size(), in_.size());
    std::memcpy(buf.data(), in_.data(), n);
    in_ = in_.subspan(n);
    return {n, {}};
  }
  io::IoResult Write(std::span<const std::uint8_t> buf) override {
    if (closed_) return {0, net::ErrClosed()};
    if (upgrade_.empty()) {
      const std::string_view req(reinterpret_cast<const char*>(buf.data()), buf.size());
      constexpr std::string_view field = "Sec-WebSocket-Key: ";
      const auto at = req.find(field);
      if (at == std::string_view::npos) std::abort();
      const auto key = req.substr(at + field.size(), req.find("\r\n", at) - at - field.size());
      upgrade_ = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                 webtorrent::websocket::acceptKey(key) + "\r\n\r\n";
    }
    return {buf.size(), {}};
  }
  ostrim::Error Close() override {
    closed_ = true;
    return {};
  }
  net::AddrPtr LocalAddr() const override { return nullptr; }
  net::AddrPtr RemoteAddr() const override { return nullptr; }
  void SetReadDeadline(net::Clock::time_point) override {}
  void SetWriteDeadline(net::Clock::time_point) override {}

 private:
  std::span<const std::uint8_t> in_;
  std::string upgrade_;
  std::size_t upgradeAt_ = 0;
  bool closed_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  webtorrent::websocket::Conn c(std::make_shared<inputConn>(std::span(data, size)), maxMessage);
  if (c.Handshake("tracker.test", "/announce")) std::abort();
  // Each message takes at least one byte of input, so the loop ends.
  for (std::size_t i = 0; i <= size; ++i) {
    const auto m = c.ReadMessage();
    if (!m) {
      if (m.error().message().empty()) std::abort();
      return 0;
    }
    if (m->size() > maxMessage) std::abort();
    const auto r = webtorrent::decodeAnnounceResponse(*m);
    if (!r) continue;
    if (const auto ih = webtorrent::jsonStringToInfoHash(r->InfoHash); ih) {
      if (webtorrent::encodeJsonByteString(*ih) != r->InfoHash) std::abort();
    }
  }
  std::abort();
}
