/*
 * Talks to one UDP tracker over a connected socket. Announce and Scrape hand a body to request,
 * which opens a transaction, sends through writeRequest and resends after growing waits until a
 * reply, an error or the end of the context. A reader thread passes datagrams to the Dispatcher,
 * which wakes the transaction with the matching id. Requests share one connection id under the
 * client's mutex, fetched by a nested connect request when it is missing or old.
 */
#include "torrent/tracker/udp/conn_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/fatal.h"
#include "torrent/net/ip.h"

namespace torrent::tracker::udp {

namespace {

using Clock = std::chrono::steady_clock;

// getrandom may return fewer bytes than asked or be interrupted, so the loop goes on from got
// until the id is full. Any value can come out, 0 and negative ones included.
std::int32_t secureRandomId() {
  std::int32_t v = 0;
  auto* p = reinterpret_cast<std::uint8_t*>(&v);
  std::size_t got = 0;
  while (got < sizeof v) {
    const ssize_t n = ::getrandom(p + got, sizeof v - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ostrim::fatal("getrandom failed");
    got += static_cast<std::size_t>(n);
  }
  return v;
}

Error errnoError(std::string_view what) { return ostrim::Errorf("%s: %s", what, std::strerror(errno)); }

// 15 s, 30 s, 60 s... up to 3840 s between sends of one request.
Clock::duration resendWait(int sends) { return std::chrono::seconds(15) * (1 << std::min(sends, 8)); }

}  // namespace

std::optional<DispatchedResponse> Dispatcher::Transaction::Wait(const ostrim::Context& ctx, Clock::time_point until) {
  // The callback locks mu_ so that a cancellation cannot fall between the predicate check and the
  // sleep and be missed. It is registered before this thread takes mu_, which the callback needs
  // too.
  const auto reg = ctx.onDone([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  cv_.wait_until(lock, until, [&] { return reply_.has_value() || ctx.done(); });
  return std::exchange(reply_, std::nullopt);
}

std::shared_ptr<Dispatcher::Transaction> Dispatcher::NewTransaction() {
  auto t = std::make_shared<Transaction>();
  std::lock_guard lock(mu_);
  // The lock covers both the test and the insert, so two live transactions cannot share an id. The
  // id is set before the map publishes the transaction, so Id() can read it without a lock.
  do t->id_ = secureRandomId();
  while (transactions_.contains(t->id_));
  transactions_.emplace(t->id_, t);
  return t;
}

void Dispatcher::End(const Transaction& t) {
  std::lock_guard lock(mu_);
  transactions_.erase(t.id_);
}

std::size_t Dispatcher::Live() const {
  std::lock_guard lock(mu_);
  return transactions_.size();
}

Error Dispatcher::Dispatch(std::span<const std::uint8_t> datagram) {
  const auto h = ReadResponseHeader(datagram);
  if (!h) return h.error();
  std::shared_ptr<Transaction> t;
  {
    std::lock_guard lock(mu_);
    const auto it = transactions_.find(h->TransactionId);
    if (it == transactions_.end()) return ostrim::Errorf("unknown transaction id %v", h->TransactionId);
    // This copy keeps the transaction alive if End erases it once the map's lock is released.
    t = it->second;
  }
  {
    std::lock_guard lock(t->mu_);
    // ReadResponseHeader has refused anything under 8 bytes, so begin() + 8 is in range; an 8-byte
    // datagram gives an empty body.
    if (!t->reply_) t->reply_ = DispatchedResponse{*h, {datagram.begin() + 8, datagram.end()}};
  }
  t->cv_.notify_all();
  return nullptr;
}

Result<std::unique_ptr<ConnClient>> ConnClient::New(const NewConnClientOpts& opts) {
  const auto hp = net::SplitHostPort(opts.Host);
  if (!hp) return std::unexpected(ostrim::Errorf("address %s: missing port in address", opts.Host));
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_family = opts.Network == "udp4" ? AF_INET : opts.Network == "udp6" ? AF_INET6 : AF_UNSPEC;
  addrinfo* res = nullptr;
  if (const int rc = ::getaddrinfo(hp->host.c_str(), hp->port.c_str(), &hints, &res); rc != 0) {
    return std::unexpected(ostrim::Errorf("lookup %s: %s", hp->host, ::gai_strerror(rc)));
  }
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(res, &::freeaddrinfo);
  const int fd = ::socket(res->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errnoError("socket"));
  // Connected: the kernel passes up only datagrams from the tracker's address and port, so
  // nobody else can answer in its name.
  if (::connect(fd, res->ai_addr, res->ai_addrlen) != 0) {
    // The error is built before close, which may change errno.
    const Error err = errnoError("connect");
    ::close(fd);
    return std::unexpected(err);
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC);
  if (wake < 0) {
    const Error err = errnoError("eventfd");
    ::close(fd);
    return std::unexpected(err);
  }
  // Picks 18-byte or 6-byte peers for announce replies. Later rules win: the address family, with
  // IPv4-mapped addresses counted as IPv4, then Network, then opts.Ipv6.
  bool ipv6 = res->ai_family == AF_INET6;
  if (ipv6) {
    const auto* sa = reinterpret_cast<const sockaddr_in6*>(res->ai_addr);
    ipv6 = !IN6_IS_ADDR_V4MAPPED(&sa->sin6_addr);
  }
  if (opts.Network == "udp4") ipv6 = false;
  if (opts.Network == "udp6") ipv6 = true;
  if (opts.Ipv6) ipv6 = *opts.Ipv6;
  return std::unique_ptr<ConnClient>(new ConnClient(fd, wake, ipv6, opts.Logger));
}

ConnClient::ConnClient(int fd, int wake, bool ipv6, log::Logger logger)
    : fd_(fd), wake_(wake), ipv6_(ipv6), logger_(std::move(logger)) {
  reader_ = std::thread([this] { readLoop(); });
}

ConnClient::~ConnClient() { Close(); }

Error ConnClient::Close() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return nullptr;
    closed_ = true;
  }
  // Nothing reads the eventfd, so it stays readable and stops the reader even if it is not yet in
  // poll. Closing waits for join, or the reader could use a descriptor number already given to
  // another file.
  const std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  reader_.join();
  ::close(wake_);
  return ::close(fd_) == 0 ? nullptr : errnoError("close");
}

void ConnClient::readLoop() {
  std::array<std::uint8_t, 2048> buf;
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    // Without MSG_DONTWAIT a false readiness report would block the thread here, where wake_
    // cannot reach it; EAGAIN leads back to poll.
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n < 0) {
      // An ICMP "port unreachable" from a tracker that is down: the request's resends and
      // deadline decide, not the reader.
      if (errno == EINTR || errno == EAGAIN || errno == ECONNREFUSED) continue;
      logger_.Levelf(log::Level::Debug, "reading tracker socket: %v", errnoError("recv"));
      return;
    }
    if (Error err = d_.Dispatch(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)))) {
      logger_.Levelf(log::Level::Debug, "dispatching packet received on %v: %v", localAddr(), err);
    }
  }
}

std::string ConnClient::localAddr() const {
  sockaddr_storage ss{};
  socklen_t n = sizeof ss;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &n) != 0) return {};
  if (ss.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    const auto ip = net::IPFromBytes(std::span(reinterpret_cast<const std::uint8_t*>(&a->sin_addr), 4));
    return net::JoinHostPort(net::ipString(*ip), std::to_string(ntohs(a->sin_port)));
  }
  const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
  const auto ip = net::IPFromBytes(std::span(reinterpret_cast<const std::uint8_t*>(&a->sin6_addr), 16));
  return net::JoinHostPort(net::ipString(*ip), std::to_string(ntohs(a->sin6_port)));
}

bool ConnClient::shouldReconnect() const {
  if (shouldReconnectOverride) return shouldReconnectOverride();
  return !connIdIssued_ || Clock::now() - *connIdIssued_ >= std::chrono::minutes(1);
}

// Runs with mu_ held by writeRequest. The id and its time change only after a good reply, so a
// failed exchange cannot make an old id look fresh.
Error ConnClient::doConnectRoundTrip(const ostrim::Context& ctx) {
  auto r = request(ctx, ActionConnect, {});
  if (!r) return r.error();
  const auto id = ReadConnectionId(r->Body);
  if (!id) return id.error();
  connId_ = *id;
  connIdIssued_ = Clock::now();
  return nullptr;
}

Error ConnClient::writeRequest(const ostrim::Context& ctx, Action a, std::span<const std::uint8_t> body,
                               std::int32_t txId, std::vector<std::uint8_t>& buf) {
  std::unique_lock<std::mutex> lock;
  std::uint64_t connId = kProtocolId;
  // A connect request carries kProtocolId instead of an id and must skip the lock:
  // doConnectRoundTrip sends it while this thread already holds mu_, and a std::mutex cannot be
  // locked twice.
  if (a != ActionConnect) {
    // Requests that need an id wait for one connect exchange instead of each making their own.
    lock = std::unique_lock(mu_);
    if (shouldReconnect()) {
      if (Error err = doConnectRoundTrip(ctx)) return err;
    }
    connId = connId_;
  }
  buf.clear();
  AppendRequestHeader(buf, connId, a, txId);
  buf.insert(buf.end(), body.begin(), body.end());
  if (::send(fd_, buf.data(), buf.size(), MSG_NOSIGNAL) < 0) return errnoError("write");
  return nullptr;
}

Result<DispatchedResponse> ConnClient::request(const ostrim::Context& ctx, Action a, std::span<const std::uint8_t> body) {
  const auto tx = d_.NewTransaction();
  // Removes the transaction on every return path. It is declared after tx, so it is destroyed
  // first and its reference is still valid.
  struct ender {
    Dispatcher& d;
    const Dispatcher::Transaction& t;
    ~ender() { d.End(t); }
  } const end{d_, *tx};
  std::vector<std::uint8_t> buf;
  for (int sends = 0;; ++sends) {
    if (ctx.done()) return std::unexpected(ctx.err());
    // Each send rebuilds the packet, so a resend picks up a renewed connection id. Without
    // replies, sends fall at about 0, 15, 45 and 105 seconds; an id issued just before the first
    // is over a minute old at the fourth, which therefore connects again first.
    if (Error err = writeRequest(ctx, a, body, tx->Id(), buf)) {
      if (ctx.done()) return std::unexpected(ctx.err());
      return std::unexpected(ostrim::Errorf("write error: %w", err));
    }
    auto reply = tx->Wait(ctx, Clock::now() + resendWait(sends));
    if (!reply) continue;
    if (reply->Header.Action == a) return std::move(*reply);
    if (reply->Header.Action == ActionError) {
      return std::unexpected(ostrim::NewError(ErrorResponse{std::string(reply->Body.begin(), reply->Body.end())}.Error()));
    }
    return std::unexpected(ostrim::Errorf("unexpected response action %v", reply->Header.Action));
  }
}

Result<AnnounceReply> ConnClient::Announce(const ostrim::Context& ctx, const AnnounceRequest& req,
                                           std::string_view requestUri) {
  std::vector<std::uint8_t> body;
  AppendAnnounceBody(body, req);
  AppendOptions(body, requestUri);
  auto r = request(ctx, ActionAnnounce, body);
  if (!r) return std::unexpected(r.error());
  return ReadAnnounceReply(r->Body, ipv6_);
}

Result<ScrapeResponse> ConnClient::Scrape(const ostrim::Context& ctx, const std::vector<InfoHash>& ihs) {
  std::vector<std::uint8_t> body;
  for (const auto& ih : ihs) body.insert(body.end(), ih.begin(), ih.end());
  auto r = request(ctx, ActionScrape, body);
  if (!r) return std::unexpected(r.error());
  return ReadScrapeReply(r->Body, ihs.size());
}

}  // namespace torrent::tracker::udp
