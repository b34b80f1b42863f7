#pragma once
// One SCTP association over DTLS through usrsctp's AF_CONN transport: packets in and out as
// bytes, messages with their stream and payload protocol, and the association's own events.
// usrsctp is initialised once per process; each association names itself to it by a number.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <variant>
#include <vector>

#include "base/error.h"

struct socket;

namespace torrent::webtorrent::webrtc {

using ostrim::Error;
template <class T>
using Result = ostrim::Result<T>;

// What an association reports back. Packets may be given on any thread (usrsctp's timer thread
// too); the other calls come from Poll.
class SctpHandler {
 public:
  virtual ~SctpHandler() = default;
  // A packet for the peer (to go out through DTLS).
  virtual void sctpOutput(std::span<const std::uint8_t> packet) = 0;
  // The socket has something to read or room to write (called under usrsctp's locks: only
  // schedule work here).
  virtual void sctpReadable() = 0;
  virtual void sctpWritable() = 0;
};

class SctpAssociation {
 public:
  struct Message {
    std::uint16_t sid = 0;
    std::uint32_t ppid = 0;
    std::vector<std::uint8_t> data;
  };
  struct Event {
    enum Kind { Up, Down, StreamReset } kind;
    std::uint16_t sid = 0;  // for StreamReset: the stream the peer closed
  };
  using Item = std::variant<Message, Event>;

  // Starts an association to the peer's port from ours; maxMessage bounds reassembly.
  static Result<std::unique_ptr<SctpAssociation>> Connect(std::weak_ptr<SctpHandler> handler,
                                                           std::uint16_t localPort, std::uint16_t remotePort,
                                                           std::size_t maxMessage);
  ~SctpAssociation();

  // A packet that arrived from the peer.
  void Input(std::span<const std::uint8_t> packet);
  // Reads what is ready, up to maxItems (none when nothing is). One thread at a time. A message over the size
  // bound fails the association with an error.
  Result<std::vector<Item>> Poll(std::size_t maxItems);
  // Sends one whole message. ErrWouldBlock when the send buffer has no room for it yet.
  Error Send(std::uint16_t sid, std::uint32_t ppid, std::span<const std::uint8_t> data);
  // Aborts the association (the peer learns it at once) and releases the socket.
  void Close();

  static const Error& ErrWouldBlock();

 private:
  SctpAssociation() = default;
  std::uintptr_t id_ = 0;
  std::shared_mutex mu_;  // shared for socket calls, exclusive to close it
  struct socket* sock_ = nullptr;
  std::size_t maxMessage_ = 0;
  std::vector<std::uint8_t> readBuf_;  // Poll's, kept between calls
  std::vector<std::uint8_t> partial_;
  std::optional<std::pair<std::uint16_t, std::uint32_t>> partialOf_;
};

}  // namespace torrent::webtorrent::webrtc
