/*
 * Runs many uTP connections over one UDP socket. Listen binds it and starts a driver thread that
 * feeds incoming datagrams to libutp, whose callbacks fill each connection's ConnState and wake
 * whoever waits on it. Accept and Dial hand out UtpConn objects: Read drains the state's buffer,
 * and Write pushes bytes into libutp, which sends them through onSendTo. The callbacks run with
 * the socket's mu_ already held. Close must stop the driver before it tears the context down.
 */
#include "torrent/utp/socket.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utp.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>

#include "base/format.h"
#include "torrent/net/fd.h"

void utp_ostrim_destroy_sockets(utp_context* ctx);

namespace torrent::utp {
namespace {

using net::Clock;
using net::Error;

// Connections accepted by libutp and not yet taken by Accept; more are refused.
constexpr std::size_t maxAcceptQueue = 64;
// How often the driver wakes without traffic, to run libutp's timers.
constexpr int driverTickMs = 50;
constexpr int socketBufferBytes = 4 << 20;

// One connection, as the callbacks and its UtpConn share it. libutp holds only a raw pointer to it
// as user data, so the entry in conns_ must keep it alive until that pointer is cleared.
struct ConnState {
  utp_socket* s = nullptr;  // null once libutp destroyed it
  // Received bytes not yet read. Their count goes back to libutp, which narrows the receive window
  // by it.
  std::deque<std::uint8_t> in;
  bool eof = false;
  bool connected = false;
  // Starts true so that the first Write tries libutp at once; Write clears it when libutp takes
  // nothing.
  bool writable = true;
  bool closed = false;  // closed by our side
  Error err;
  net::AddrPtr remote;
  std::condition_variable cv;
};

const Error& errorForCode(int code) {
  static const Error refused = ostrim::NewError("connection refused");
  static const Error reset = ostrim::NewError("connection reset by peer");
  static const Error timedOut = ostrim::NewError("connection timed out");
  switch (code) {
    case UTP_ECONNREFUSED: return refused;
    case UTP_ECONNRESET: return reset;
    default: return timedOut;
  }
}

net::AddrPtr peerAddr(utp_socket* s) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (utp_getpeername(s, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return nullptr;
  return net::sockaddrToAddr("udp", &ss);
}

class SocketImpl;

// Holds the SocketImpl by shared pointer, so the mutex that Close locks in the destructor still
// exists.
class UtpConn final : public net::Conn {
 public:
  UtpConn(std::shared_ptr<SocketImpl> sock, std::shared_ptr<ConnState> st)
      : sock_(std::move(sock)), st_(std::move(st)) {}
  ~UtpConn() override { Close(); }

  io::IoResult Read(std::span<std::uint8_t> buf) override;
  io::IoResult Write(std::span<const std::uint8_t> buf) override;
  Error Close() override;
  net::AddrPtr LocalAddr() const override;
  net::AddrPtr RemoteAddr() const override { return st_->remote; }
  void SetReadDeadline(Clock::time_point t) override { readDeadline_.set(t); }
  void SetWriteDeadline(Clock::time_point t) override { writeDeadline_.set(t); }

 private:
  std::shared_ptr<SocketImpl> sock_;
  std::shared_ptr<ConnState> st_;
  net::DeadlineCell readDeadline_;
  net::DeadlineCell writeDeadline_;
};

class SocketImpl final : public Socket, public std::enable_shared_from_this<SocketImpl> {
 public:
  // Takes over both descriptors, which Close closes. The 2 is the API version libutp requires.
  SocketImpl(int udp, int wake, net::AddrPtr addr) : udp_(udp), wake_(wake), addr_(std::move(addr)) {
    ctx_ = utp_init(2);
    utp_context_set_userdata(ctx_, this);
    utp_set_callback(ctx_, UTP_SENDTO, &onSendTo);
    utp_set_callback(ctx_, UTP_ON_READ, &onRead);
    utp_set_callback(ctx_, UTP_ON_STATE_CHANGE, &onStateChange);
    utp_set_callback(ctx_, UTP_ON_ERROR, &onError);
    utp_set_callback(ctx_, UTP_ON_ACCEPT, &onAccept);
    utp_set_callback(ctx_, UTP_ON_FIREWALL, &onFirewall);
    utp_set_callback(ctx_, UTP_GET_READ_BUFFER_SIZE, &onReadBufferSize);
    // libutp's own clock and random source keep process-wide state unguarded, shared by the
    // sockets' driver threads.
    utp_set_callback(ctx_, UTP_GET_MILLISECONDS, &onMilliseconds);
    utp_set_callback(ctx_, UTP_GET_MICROSECONDS, &onMicroseconds);
    utp_set_callback(ctx_, UTP_GET_RANDOM, &onRandom);
  }
  ~SocketImpl() override { Close(); }

  // Kept out of the constructor so that the thread sees a finished object. Close joins it before
  // anything is freed.
  void start() {
    driver_ = std::thread([this] { drive(); });
  }

  // Once the socket is closed this fails even if connections are still queued. A connection taken
  // here may already have ended; its buffered bytes can still be read.
  net::Result<net::ConnPtr> Accept() override {
    std::unique_lock lock(mu_);
    acceptCv_.wait(lock, [&] { return closed_ || !acceptQueue_.empty(); });
    if (closed_) return std::unexpected(net::ErrClosed());
    auto st = std::move(acceptQueue_.front());
    acceptQueue_.pop_front();
    return std::make_shared<UtpConn>(shared_from_this(), std::move(st));
  }

  net::AddrPtr Addr() const override { return addr_; }

  // Only the first call does the work. mu_ is released before the join because the driver needs it
  // to finish its pass. The context goes only after each state has lost its socket pointer, so
  // connections still held by callers no longer reach libutp.
  Error Close() override {
    {
      std::lock_guard lock(mu_);
      if (closed_) return nullptr;
      closed_ = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto w = ::write(wake_, &one, sizeof one);
    if (driver_.joinable()) driver_.join();
    std::lock_guard lock(mu_);
    for (auto& [s, st] : conns_) {
      // Detached first: the teardown below reports each socket's end, and the states may go.
      utp_set_userdata(s, nullptr);
      st->s = nullptr;
      if (!st->err) st->err = net::ErrClosed();
      st->cv.notify_all();
    }
    tearingDown_ = true;
    utp_ostrim_destroy_sockets(ctx_);
    conns_.clear();
    acceptQueue_.clear();
    utp_destroy(ctx_);
    ctx_ = nullptr;
    ::close(udp_);
    ::close(wake_);
    acceptCv_.notify_all();
    return nullptr;
  }

  // Waits until libutp reports the connection made or failed, or ctx ends. The state is registered
  // before utp_connect so that callbacks find it, and after a failure it stays in conns_ until
  // libutp reports the socket destroyed.
  net::Result<net::ConnPtr> Dial(const ostrim::Context& ctx, const net::IP& ip,
                                 std::uint16_t port) override {
    sockaddr_storage ss;
    net::IP target = ip;
    // An IPv6 socket reaches IPv4 peers through their mapped form.
    if (ip.is_v4() && addr_->ipPort()->first.is_v6()) target = net::To16(ip);
    const unsigned len = net::fillSockaddr(&ss, target, port);
    std::unique_lock lock(mu_);
    if (closed_) return std::unexpected(net::ErrClosed());
    auto st = std::make_shared<ConnState>();
    utp_socket* s = utp_create_socket(ctx_);
    if (!s) return std::unexpected(ostrim::NewError("utp: cannot create socket"));
    st->s = s;
    utp_set_userdata(s, st.get());
    conns_.emplace(s, st);
    if (utp_connect(s, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
      closeLocked(*st);
      return std::unexpected(ostrim::Errorf("dial utp %s: connect failed",
                                            net::JoinHostPort(net::ipString(ip), std::to_string(port))));
    }
    // The address as the caller gave it, not the mapped form handed to libutp.
    st->remote = std::make_shared<net::IPAddr>("udp", ip, port);
    while (!st->connected && !st->err) {
      if (ctx.done()) {
        closeLocked(*st);
        return std::unexpected(ctx.err());
      }
      // ctx does not signal cv, so the wait is cut into 50 ms slices and a cancel is seen within
      // about one of them. Waiting releases mu_, which the driver needs to process the answer.
      st->cv.wait_for(lock, std::chrono::milliseconds(driverTickMs));
    }
    if (st->err) {
      Error err = st->err;
      closeLocked(*st);
      return std::unexpected(err);
    }
    lock.unlock();
    return std::make_shared<UtpConn>(shared_from_this(), std::move(st));
  }

  // Graceful close of our side; libutp destroys the socket once the FIN is acknowledged or times
  // out. Under mu_.
  void closeLocked(ConnState& st) {
    if (st.closed) return;
    st.closed = true;
    if (st.s) utp_close(st.s);
    st.cv.notify_all();
  }

  // Guards the accept queue, conns_, closed_ and the changing parts of each ConnState. Callbacks
  // run inside libutp calls made with it held, so a callback that locked it would deadlock.
  std::mutex mu_;

 private:
  friend class UtpConn;

  // The driver thread's loop. It polls without mu_, so readers and writers can work meanwhile,
  // then holds it for one pass: datagrams, acknowledgements, timers.
  void drive() {
    std::array<std::uint8_t, 4096> buf;
    for (;;) {
      pollfd fds[2] = {{udp_, POLLIN, 0}, {wake_, POLLIN, 0}};
      const int r = ::poll(fds, 2, driverTickMs);
      if (r < 0 && errno != EINTR) break;
      if (fds[1].revents) break;
      std::lock_guard lock(mu_);
      if (closed_) break;
      // A pass takes at most 256 datagrams, so mu_ is let go between batches. With 300 waiting,
      // poll returns at once for the other 44.
      for (int i = 0; i < 256; ++i) {
        sockaddr_storage from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(udp_, buf.data(), buf.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) break;
        utp_process_udp(ctx_, buf.data(), static_cast<std::size_t>(n),
                        reinterpret_cast<sockaddr*>(&from), fromLen);
      }
      utp_issue_deferred_acks(ctx_);
      utp_check_timeouts(ctx_);
    }
  }

  static SocketImpl& self(utp_callback_arguments* a) {
    return *static_cast<SocketImpl*>(utp_context_get_userdata(a->context));
  }
  // Null when the call concerns no socket or the user data was cleared, so callers must check it.
  static ConnState* state(utp_callback_arguments* a) {
    return a->socket ? static_cast<ConnState*>(utp_get_userdata(a->socket)) : nullptr;
  }

  static uint64 onMilliseconds(utp_callback_arguments*) {
    return static_cast<uint64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   Clock::now().time_since_epoch()).count());
  }
  static uint64 onMicroseconds(utp_callback_arguments*) {
    return static_cast<uint64>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   Clock::now().time_since_epoch()).count());
  }
  static uint64 onRandom(utp_callback_arguments*) {
    thread_local std::mt19937 gen{std::random_device{}()};
    return gen();
  }
  // The result is ignored: a datagram the kernel does not take counts as lost on the way, and
  // libutp resends data that is not acknowledged. It must not block, because mu_ is held here.
  static uint64 onSendTo(utp_callback_arguments* a) {
    ::sendto(self(a).udp_, a->buf, a->len, MSG_DONTWAIT | MSG_NOSIGNAL, a->address, a->address_len);
    return 0;
  }
  static uint64 onRead(utp_callback_arguments* a) {
    if (ConnState* st = state(a)) {
      st->in.insert(st->in.end(), a->buf, a->buf + a->len);
      // An accepted socket refuses writes until the dialler's first data arrives, and libutp
      // reports that change to no one: a write made before (the stream-encryption key, sent
      // without waiting for the other's) would otherwise wait for its deadline.
      st->writable = true;
      st->cv.notify_all();
    }
    return 0;
  }
  // libutp subtracts this from its receive buffer size to get the window it offers: 3,000 unread
  // bytes make it 3,000 smaller.
  static uint64 onReadBufferSize(utp_callback_arguments* a) {
    const ConnState* st = state(a);
    return st ? st->in.size() : 0;
  }
  static uint64 onStateChange(utp_callback_arguments* a) {
    ConnState* st = state(a);
    if (!st) return 0;
    switch (a->state) {
      case UTP_STATE_CONNECT:
        st->connected = true;
        st->writable = true;
        break;
      case UTP_STATE_WRITABLE:
        st->writable = true;
        break;
      case UTP_STATE_EOF:
        st->eof = true;
        break;
      case UTP_STATE_DESTROYING: {
        // libutp frees the socket after this callback, so the pointer must go. The accept queue or
        // a UtpConn may still hold the state.
        st->s = nullptr;
        st->eof = true;
        SocketImpl& sock = self(a);
        utp_set_userdata(a->socket, nullptr);
        st->cv.notify_all();
        // The map owns the state: erase last.
        if (!sock.tearingDown_) sock.conns_.erase(a->socket);
        return 0;
      }
      default:
        break;
    }
    st->cv.notify_all();
    return 0;
  }
  static uint64 onError(utp_callback_arguments* a) {
    if (ConnState* st = state(a)) {
      if (!st->err) st->err = errorForCode(a->error_code);
      st->cv.notify_all();
    }
    return 0;
  }
  // Asked before libutp accepts a connection; 1 refuses it. With 63 queued the next gets in, with
  // 64 it does not.
  static uint64 onFirewall(utp_callback_arguments* a) {
    const SocketImpl& sock = self(a);
    return sock.closed_ || sock.acceptQueue_.size() >= maxAcceptQueue ? 1 : 0;
  }
  // Runs inside utp_process_udp on the driver. conns_ and the queue share the state, so it lives
  // on after Accept takes it from the queue.
  static uint64 onAccept(utp_callback_arguments* a) {
    SocketImpl& sock = self(a);
    auto st = std::make_shared<ConnState>();
    st->s = a->socket;
    st->connected = true;
    st->remote = peerAddr(a->socket);
    utp_set_userdata(a->socket, st.get());
    sock.conns_.emplace(a->socket, st);
    sock.acceptQueue_.push_back(std::move(st));
    sock.acceptCv_.notify_one();
    return 0;
  }

  int udp_;
  int wake_;
  net::AddrPtr addr_;
  utp_context* ctx_ = nullptr;
  std::thread driver_;
  bool closed_ = false;
  bool tearingDown_ = false;
  std::deque<std::shared_ptr<ConnState>> acceptQueue_;
  std::condition_variable acceptCv_;
  std::unordered_map<utp_socket*, std::shared_ptr<ConnState>> conns_;
};

// libutp gathers every write into one static array, shared by all contexts: writes on sockets
// with different drivers would otherwise mix their bytes.
ssize_t libutpWrite(utp_socket* s, std::span<const std::uint8_t> b) {
  // Taken while the caller holds its socket's mu_. The onSendTo that a write can trigger takes no
  // mu_, so the lock order does not reverse.
  static std::mutex mu;
  std::lock_guard lock(mu);
  return utp_write(s, const_cast<std::uint8_t*>(b.data()), b.size());
}

template <class Pred>
bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
               Clock::time_point deadline, Pred pred) {
  if (deadline == net::NoDeadline) {
    cv.wait(lock, pred);
    return true;
  }
  return cv.wait_until(lock, deadline, pred);
}

// Returns what is buffered, up to buf's size, and waits only when nothing is. Data comes before a
// failure, an end or an expired deadline, so those do not hide it. With 10 bytes buffered and a
// buf of 4, three calls give 4, 4 and 2, and only the last reopens the window.
io::IoResult UtpConn::Read(std::span<std::uint8_t> buf) {
  std::unique_lock lock(sock_->mu_);
  ConnState& st = *st_;
  const bool ready = waitUntil(st.cv, lock, readDeadline_.get(), [&] {
    return st.closed || !st.in.empty() || st.eof || st.err;
  });
  if (st.closed) return {0, net::ErrClosed()};
  if (!st.in.empty()) {
    const std::size_t n = std::min(buf.size(), st.in.size());
    std::copy_n(st.in.begin(), n, buf.begin());
    st.in.erase(st.in.begin(), st.in.begin() + static_cast<std::ptrdiff_t>(n));
    // Reopens the receive window libutp closed while our buffer was full.
    if (st.in.empty() && st.s) utp_read_drained(st.s);
    return {n, nullptr};
  }
  if (!ready) return {0, net::ErrDeadline()};
  // Checked before the end of stream, because a destroyed socket sets eof too and would hide the
  // error.
  if (st.err) return {0, st.err};
  return {0, io::ErrEOF()};
}

// Loops until libutp has taken all of buf. If 60,000 of 100,000 bytes are taken and the next call
// takes 0, it waits for writable and goes on from byte 60,000. Success means that libutp has the
// bytes, not that the peer does.
io::IoResult UtpConn::Write(std::span<const std::uint8_t> buf) {
  std::unique_lock lock(sock_->mu_);
  ConnState& st = *st_;
  std::size_t done = 0;
  while (done < buf.size()) {
    if (st.closed) return {done, net::ErrClosed()};
    if (st.err) return {done, st.err};
    if (!st.s) return {done, net::ErrClosed()};
    const ssize_t n = libutpWrite(st.s, buf.subspan(done));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0) return {done, ostrim::NewError("utp: write failed")};
    // Cleared under mu_ before the wait, so a wake-up from the driver cannot slip in between.
    st.writable = false;
    if (!waitUntil(st.cv, lock, writeDeadline_.get(),
                   [&] { return st.writable || st.closed || st.err || !st.s; })) {
      return {done, net::ErrDeadline()};
    }
  }
  return {done, nullptr};
}

Error UtpConn::Close() {
  std::lock_guard lock(sock_->mu_);
  if (st_->closed) return net::ErrClosed();
  sock_->closeLocked(*st_);
  return nullptr;
}

net::AddrPtr UtpConn::LocalAddr() const { return sock_->Addr(); }

}  // namespace

net::Result<std::shared_ptr<Socket>> Socket::Listen(std::string_view network, std::string_view host,
                                                    std::uint16_t port) {
  net::IP ip;
  if (host.empty()) {
    ip = network == "udp4" ? net::IP(net::IPv4::any()) : net::IP(net::IPv6::any());
  } else if (auto parsed = net::ParseIP(host)) {
    ip = network == "udp4" && net::To4(*parsed) ? net::IP(*net::To4(*parsed)) : *parsed;
  } else {
    return std::unexpected(ostrim::Errorf("listen %s: bad host %q", network, host));
  }
  const int fd = ::socket(ip.is_v4() ? AF_INET : AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(net::errnoError("socket", errno));
  if (ip.is_v6()) {
    // Set either way, because the system-wide default can be changed. With 0 the socket also takes
    // IPv4 traffic.
    const int v6only = network == "udp6" ? 1 : 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
  }
  // Every connection of the socket shares its buffers, and a datagram that finds the receive
  // buffer full is lost: libutp then waits at least a second before resending, with its window
  // reset. The default (208 KiB) overflows within one burst whenever the driver is slow to run.
  // The kernel caps the size asked at its own maximum.
  for (const int opt : {SO_RCVBUF, SO_SNDBUF}) {
    ::setsockopt(fd, SOL_SOCKET, opt, &socketBufferBytes, sizeof socketBufferBytes);
  }
  sockaddr_storage ss;
  const socklen_t len = net::fillSockaddr(&ss, ip, port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(net::errnoError(
        ostrim::Sprintf("listen %s %s", network, net::JoinHostPort(net::ipString(ip), std::to_string(port))), err));
  }
  // With port 0 the kernel picks one, and this is how Addr learns it.
  sockaddr_storage local{};
  socklen_t localLen = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen);
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(net::errnoError("eventfd", err));
  }
  auto sock = std::make_shared<SocketImpl>(fd, wake, net::sockaddrToAddr("udp", &local));
  sock->start();
  return sock;
}

}  // namespace torrent::utp
