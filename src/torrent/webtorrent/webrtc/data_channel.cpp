/*
 * Turns the messages of one SCTP stream into a blocking reader and writer. The stack's thread
 * hands messages to deliver, which queues them under mu_ and wakes a reader sleeping in
 * awaitMessage; Read and ReadDataChannel take them out and report the freed bytes through
 * consumed, which restarts reading once enough room is back. Writes bypass the queue and go
 * straight to the peer connection. Closing the channel closes the whole peer connection.
 */
#include "torrent/webtorrent/webrtc/data_channel.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "torrent/webtorrent/webrtc/dcep.h"
#include "torrent/webtorrent/webrtc/peer_connection.h"
#include "torrent/webtorrent/webrtc/sdp.h"

namespace torrent::webtorrent::webrtc {
namespace {

// Stream writes go out as messages of at most this size (or the peer's limit when lower).
constexpr std::size_t StreamChunk = 64 * 1024;

net::AddrPtr unknownAddr() {
  static const net::AddrPtr a = std::make_shared<net::IPAddr>("udp", net::IP(), 0);
  return a;
}

}  // namespace

DataChannelConnImpl::DataChannelConnImpl(std::shared_ptr<PeerConnectionImpl> pc, std::uint16_t sid)
    : pc_(std::move(pc)), sid_(sid), local_(unknownAddr()), remote_(unknownAddr()) {}

// A stream dropped without Close still ends its connection.
DataChannelConnImpl::~DataChannelConnImpl() {
  if (!closed_) pc_->Close();
}

void DataChannelConnImpl::setAddrs(net::AddrPtr local, net::AddrPtr remote) {
  std::lock_guard lk(mu_);
  local_ = std::move(local);
  remote_ = std::move(remote);
}

net::AddrPtr DataChannelConnImpl::LocalAddr() const {
  std::lock_guard lk(mu_);
  return local_;
}

net::AddrPtr DataChannelConnImpl::RemoteAddr() const {
  std::lock_guard lk(mu_);
  return remote_;
}

void DataChannelConnImpl::SetReadDeadline(net::Clock::time_point t) {
  std::lock_guard lk(mu_);
  readDeadline_ = t;
  cv_.notify_all();
}

void DataChannelConnImpl::SetWriteDeadline(net::Clock::time_point t) {
  std::lock_guard lk(mu_);
  writeDeadline_ = t;
}

// The message is queued even when the result is false, so the caller must not deliver it again.
// With 2,040,000 bytes waiting, a message of 65,536 brings the count to 2,105,536, past the cap of
// 2,097,152, and sets wantResume_.
bool DataChannelConnImpl::deliver(Message m) {
  std::lock_guard lk(mu_);
  if (closed_) return true;
  queued_ += m.data.size();
  queue_.push_back(std::move(m));
  cv_.notify_all();
  if (queued_ < ChannelQueueCap) return true;
  wantResume_ = true;
  return false;
}

void DataChannelConnImpl::end() {
  std::lock_guard lk(mu_);
  ended_ = true;
  cv_.notify_all();
}

// The order of the checks matters: Close wins over queued data, queued data wins over both EOF and
// an expired deadline. The deadline is read afresh on each pass, so SetReadDeadline's notify can
// shorten or extend a wait in progress.
Error DataChannelConnImpl::awaitMessage(std::unique_lock<std::mutex>& lk) {
  for (;;) {
    if (closed_) return net::ErrClosed();
    if (!queue_.empty()) return nullptr;
    if (ended_) return io::ErrEOF();
    const auto deadline = readDeadline_;
    if (net::Clock::now() >= deadline) return net::ErrDeadline();
    if (deadline == net::NoDeadline) cv_.wait(lk);
    else cv_.wait_until(lk, deadline);
  }
}

void DataChannelConnImpl::consumed(std::unique_lock<std::mutex>& lk, std::size_t n) {
  queued_ -= n;
  // Waiting until less than half the cap is queued keeps the association from being stopped and
  // restarted around every message. The lock is released for the call so that deliver can run
  // meanwhile; the queue may have changed when it is taken again.
  if (wantResume_ && queued_ < ChannelQueueCap / 2) {
    wantResume_ = false;
    lk.unlock();
    pc_->resumeReading();
    lk.lock();
  }
}

io::IoResult DataChannelConnImpl::Read(std::span<std::uint8_t> buf) {
  if (buf.empty()) return {};
  std::unique_lock lk(mu_);
  for (;;) {
    if (Error err = awaitMessage(lk)) return {0, err};
    Message& head = queue_.front();
    const std::size_t n = std::min(buf.size(), head.data.size() - headOffset_);
    std::memcpy(buf.data(), head.data.data() + headOffset_, n);
    headOffset_ += n;
    // A message counts against the cap until its last byte is read: 1000 bytes read through a
    // 600-byte buffer come as 600 and 400, and the second read releases all 1000.
    if (headOffset_ == head.data.size()) {
      const std::size_t size = head.data.size();
      queue_.pop_front();
      headOffset_ = 0;
      consumed(lk, size);
    }
    // An empty message yields no bytes, so the loop goes on to the next one instead of returning a
    // zero-length read.
    if (n > 0) return {n, nullptr};
  }
}

Result<DataChannelConn::Message> DataChannelConnImpl::ReadDataChannel() {
  std::unique_lock lk(mu_);
  if (Error err = awaitMessage(lk)) return std::unexpected(err);
  Message m = std::move(queue_.front());
  queue_.pop_front();
  const std::size_t size = m.data.size();
  // After a partial Read just the unread tail is returned, but size was taken before the cut, so
  // queued_ gets the full message back.
  if (headOffset_ > 0) m.data.erase(m.data.begin(), m.data.begin() + static_cast<std::ptrdiff_t>(headOffset_));
  headOffset_ = 0;
  consumed(lk, size);
  return m;
}

Error DataChannelConnImpl::writeMessage(std::span<const std::uint8_t> data, std::uint32_t ppid) {
  net::Clock::time_point deadline;
  {
    std::lock_guard lk(mu_);
    if (closed_) return net::ErrClosed();
    // The deadline is copied so that mu_ is not held during the send. Changing it later does not
    // affect this write.
    deadline = writeDeadline_;
  }
  return pc_->sendMessage(sid_, ppid, data, deadline);
}

io::IoResult DataChannelConnImpl::Write(std::span<const std::uint8_t> buf) {
  const std::uint64_t limit = pc_->remoteMaxMessageSize();
  // A limit of 0 leaves the chunk at StreamChunk: 150,000 bytes then go out as 65,536, 65,536 and
  // 18,928. On an error the count covers the chunks sent before it.
  const std::size_t chunk = limit == 0 ? StreamChunk : static_cast<std::size_t>(std::min<std::uint64_t>(limit, StreamChunk));
  std::size_t n = 0;
  while (n < buf.size()) {
    const std::size_t len = std::min(chunk, buf.size() - n);
    if (Error err = writeMessage(buf.subspan(n, len), dcep::PpidBinary)) return {n, err};
    n += len;
  }
  return {n, nullptr};
}

Error DataChannelConnImpl::WriteDataChannel(std::span<const std::uint8_t> data, bool isString) {
  const std::uint64_t limit = pc_->remoteMaxMessageSize();
  const std::uint64_t ours = sdp::LocalMaxMessageSize;
  const std::uint64_t max = limit == 0 ? ours : std::min(limit, ours);
  if (data.size() > max) {
    return ostrim::Errorf("webrtc: message of %v bytes exceeds the limit of %v", data.size(), max);
  }
  if (data.empty()) {
    // SCTP has no empty messages: an empty one travels as one byte under its own identifier.
    static constexpr std::uint8_t zero[1] = {0};
    return writeMessage(zero, isString ? dcep::PpidStringEmpty : dcep::PpidBinaryEmpty);
  }
  return writeMessage(data, isString ? dcep::PpidString : dcep::PpidBinary);
}

Error DataChannelConnImpl::Close() {
  {
    std::lock_guard lk(mu_);
    closed_ = true;
    queue_.clear();
    queued_ = 0;
    cv_.notify_all();
  }
  pc_->Close();
  return nullptr;
}

}  // namespace torrent::webtorrent::webrtc
