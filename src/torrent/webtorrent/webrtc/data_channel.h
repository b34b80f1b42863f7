#pragma once
// An opened data channel as the engine sees it: whole messages queued for the reader (bounded:
// a full queue stops reading from the association, so the peer's window closes), writes as
// SCTP messages on the channel's stream.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "torrent/webtorrent/webrtc/webrtc.h"

namespace torrent::webtorrent::webrtc {

class PeerConnectionImpl;

// Bytes queued for a reader before the association stops being read.
inline constexpr std::size_t ChannelQueueCap = 2 << 20;

class DataChannelConnImpl final : public DataChannelConn {
 public:
  DataChannelConnImpl(std::shared_ptr<PeerConnectionImpl> pc, std::uint16_t sid);
  ~DataChannelConnImpl() override;

  io::IoResult Read(std::span<std::uint8_t> buf) override;
  io::IoResult Write(std::span<const std::uint8_t> buf) override;
  Result<Message> ReadDataChannel() override;
  Error WriteDataChannel(std::span<const std::uint8_t> data, bool isString) override;
  Error Close() override;
  net::AddrPtr LocalAddr() const override;
  net::AddrPtr RemoteAddr() const override;
  void SetReadDeadline(net::Clock::time_point t) override;
  void SetWriteDeadline(net::Clock::time_point t) override;

  // From the stack's thread.
  std::uint16_t sid() const { return sid_; }
  void setAddrs(net::AddrPtr local, net::AddrPtr remote);
  // Queues a message; false when the queue is full and the reader must call for more.
  bool deliver(Message m);
  // The peer ended the channel: readers get the rest, then EOF.
  void end();

 private:
  // Waits for a message at the head of the queue; lk held.
  Error awaitMessage(std::unique_lock<std::mutex>& lk);
  void consumed(std::unique_lock<std::mutex>& lk, std::size_t n);
  Error writeMessage(std::span<const std::uint8_t> data, std::uint32_t ppid);

  const std::shared_ptr<PeerConnectionImpl> pc_;
  const std::uint16_t sid_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Message> queue_;
  std::size_t queued_ = 0;
  std::size_t headOffset_ = 0;  // bytes of the head message already read through Read
  bool wantResume_ = false;
  bool ended_ = false;
  bool closed_ = false;
  net::Clock::time_point readDeadline_ = net::NoDeadline;
  net::Clock::time_point writeDeadline_ = net::NoDeadline;
  net::AddrPtr local_, remote_;
};

}  // namespace torrent::webtorrent::webrtc
