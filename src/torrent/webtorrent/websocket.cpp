#include "torrent/webtorrent/websocket.h"

#include <openssl/rand.h>

#include <array>
#include <cstring>

#include "base/format.h"
#include "base/utf8.h"
#include "torrent/io/io.h"

namespace torrent::webtorrent::websocket {

namespace {

enum : std::uint8_t { opContinuation = 0, opText = 1, opBinary = 2, opClose = 8, opPing = 9, opPong = 10 };
enum : std::uint16_t { closeNormal = 1000, closeProtocolError = 1002, closeInvalidData = 1007, closeTooBig = 1009 };

constexpr std::size_t maxControlPayload = 125;

bool validUtf8(std::string_view s) {
  for (std::size_t at = 0; at < s.size();) {
    const std::size_t n = ostrim::utf8::SequenceLength(s, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

// A breach of the protocol: the connection is failed with this status.
struct breach {
  std::uint16_t status;
  Error err;
};

}  // namespace

Conn::Conn(net::ConnPtr c, std::string buffered, std::size_t maxMessageSize)
    : conn_(std::move(c)), buffered_(std::move(buffered)), maxMessageSize_(maxMessageSize) {}

Error Conn::readExact(std::span<std::uint8_t> out) {
  const std::size_t fromBuffer = std::min(out.size(), buffered_.size() - bufferedAt_);
  std::memcpy(out.data(), buffered_.data() + bufferedAt_, fromBuffer);
  bufferedAt_ += fromBuffer;
  if (bufferedAt_ == buffered_.size() && !buffered_.empty()) {
    buffered_.clear();
    bufferedAt_ = 0;
  }
  if (fromBuffer == out.size()) return {};
  return io::ReadFull(*conn_, out.subspan(fromBuffer)).err;
}

Result<Conn::frameHeader> Conn::readHeader() {
  std::array<std::uint8_t, 8> b{};
  if (Error err = readExact(std::span(b).first(2))) return std::unexpected(err);
  frameHeader h;
  h.fin = (b[0] & 0x80) != 0;
  h.opcode = b[0] & 0x0F;
  if ((b[0] & 0x70) != 0) return std::unexpected(ostrim::NewError("websocket: reserved bits set in frame"));
  if ((b[1] & 0x80) != 0) return std::unexpected(ostrim::NewError("websocket: masked frame from server"));
  h.length = b[1] & 0x7F;
  if (h.length == 126) {
    if (Error err = readExact(std::span(b).first(2))) return std::unexpected(err);
    h.length = (std::uint64_t{b[0]} << 8) | b[1];
  } else if (h.length == 127) {
    if (Error err = readExact(std::span(b))) return std::unexpected(err);
    h.length = 0;
    for (const std::uint8_t x : b) h.length = (h.length << 8) | x;
    if ((h.length >> 63) != 0) return std::unexpected(ostrim::NewError("websocket: frame length out of range"));
  }
  return h;
}

Result<std::string> Conn::ReadMessage() {
  std::string msg;
  std::uint8_t messageOpcode = 0;  // of the message being gathered; 0: none
  const auto fail = [&](std::uint16_t status, Error err) -> Result<std::string> {
    std::array<std::uint8_t, 2> code{static_cast<std::uint8_t>(status >> 8), static_cast<std::uint8_t>(status)};
    (void)writeFrame(opClose, code);
    (void)conn_->Close();
    return std::unexpected(std::move(err));
  };
  for (;;) {
    auto h = readHeader();
    if (!h) {
      if (ostrim::Is(h.error(), io::ErrEOF()) || ostrim::Is(h.error(), net::ErrClosed()) ||
          ostrim::Is(h.error(), io::ErrUnexpectedEOF()) || ostrim::Is(h.error(), net::ErrDeadline())) {
        return std::unexpected(h.error());
      }
      return fail(closeProtocolError, h.error());
    }
    if (h->opcode >= opClose) {
      if (h->opcode > opPong) return fail(closeProtocolError, ostrim::Errorf("websocket: reserved opcode %d", h->opcode));
      if (!h->fin) return fail(closeProtocolError, ostrim::NewError("websocket: fragmented control frame"));
      if (h->length > maxControlPayload) {
        return fail(closeProtocolError, ostrim::Errorf("websocket: control frame payload of %d bytes", h->length));
      }
      std::string payload(h->length, '\0');
      if (Error err = readExact(std::span(reinterpret_cast<std::uint8_t*>(payload.data()), payload.size()))) {
        return std::unexpected(err);
      }
      if (Error err = handleControl(*h, std::move(payload))) return std::unexpected(err);
      continue;
    }
    if (h->opcode != opContinuation && h->opcode != opText && h->opcode != opBinary) {
      return fail(closeProtocolError, ostrim::Errorf("websocket: reserved opcode %d", h->opcode));
    }
    if (h->opcode == opContinuation && messageOpcode == 0) {
      return fail(closeProtocolError, ostrim::NewError("websocket: continuation frame without a message"));
    }
    if (h->opcode != opContinuation && messageOpcode != 0) {
      return fail(closeProtocolError, ostrim::NewError("websocket: new message inside a fragmented one"));
    }
    if (h->opcode != opContinuation) messageOpcode = h->opcode;
    // Checked before a byte of the payload is held.
    if (h->length > maxMessageSize_ - msg.size()) {
      return fail(closeTooBig, ostrim::Errorf("websocket: message larger than %d bytes", maxMessageSize_));
    }
    const std::size_t at = msg.size();
    msg.resize(at + h->length);
    if (Error err = readExact(std::span(reinterpret_cast<std::uint8_t*>(msg.data()) + at, h->length))) {
      return std::unexpected(err);
    }
    if (!h->fin) continue;
    if (messageOpcode == opText && !validUtf8(msg)) {
      return fail(closeInvalidData, ostrim::NewError("websocket: text message is not UTF-8"));
    }
    return msg;
  }
}

Error Conn::handleControl(const frameHeader& h, std::string payload) {
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
  switch (h.opcode) {
    case opPing:
      return writeFrame(opPong, bytes);
    case opPong:
      return {};
    default: {
      if (payload.size() == 1) {
        (void)writeFrame(opClose, std::array<std::uint8_t, 2>{closeProtocolError >> 8, closeProtocolError & 0xFF});
        (void)conn_->Close();
        return ostrim::NewError("websocket: close frame with a one-byte payload");
      }
      const int code = payload.size() >= 2 ? (bytes[0] << 8 | bytes[1]) : 1005;
      // Echo the status, as the closing handshake asks.
      (void)writeFrame(opClose, bytes.first(std::min<std::size_t>(bytes.size(), 2)));
      (void)conn_->Close();
      return ostrim::Errorf("websocket: closed by peer (status %d)", code);
    }
  }
}

std::vector<std::uint8_t> Conn::maskedFrame(std::uint8_t opcode, std::span<const std::uint8_t> payload) {
  std::array<std::uint8_t, 4> mask{};
  // Should the generator fail, a zero mask still frames correctly.
  (void)::RAND_bytes(mask.data(), static_cast<int>(mask.size()));
  std::vector<std::uint8_t> frame;
  frame.reserve(14 + payload.size());
  frame.push_back(static_cast<std::uint8_t>(0x80 | opcode));
  const std::uint64_t n = payload.size();
  if (n < 126) {
    frame.push_back(static_cast<std::uint8_t>(0x80 | n));
  } else if (n <= 0xFFFF) {
    frame.push_back(0x80 | 126);
    frame.push_back(static_cast<std::uint8_t>(n >> 8));
    frame.push_back(static_cast<std::uint8_t>(n));
  } else {
    frame.push_back(0x80 | 127);
    for (int s = 56; s >= 0; s -= 8) frame.push_back(static_cast<std::uint8_t>(n >> s));
  }
  frame.insert(frame.end(), mask.begin(), mask.end());
  for (std::size_t i = 0; i < payload.size(); ++i) frame.push_back(payload[i] ^ mask[i % 4]);
  return frame;
}

Error Conn::writeFrame(std::uint8_t opcode, std::span<const std::uint8_t> payload) {
  const std::vector<std::uint8_t> frame = maskedFrame(opcode, payload);
  std::lock_guard l(writeMu_);
  if (closeSent_) return ostrim::NewError("websocket: close sent");
  if (opcode == opClose) closeSent_ = true;
  return conn_->Write(frame).err;
}

Error Conn::WriteText(std::string_view text) {
  return writeFrame(opText, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Error Conn::WritePing() { return writeFrame(opPing, {}); }

Error Conn::Close() {
  // The close frame is a courtesy: a writer stuck on a stalled peer must not hold up the close.
  std::unique_lock l(writeMu_, std::try_to_lock);
  if (l.owns_lock() && !closeSent_) {
    closeSent_ = true;
    conn_->SetWriteDeadline(net::Clock::now() + std::chrono::seconds(1));
    (void)conn_->Write(maskedFrame(opClose, std::array<std::uint8_t, 2>{closeNormal >> 8, closeNormal & 0xFF}));
  }
  return conn_->Close();
}

}  // namespace torrent::webtorrent::websocket
