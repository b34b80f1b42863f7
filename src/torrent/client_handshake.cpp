// Turning a candidate address into a handshaken connection (every dialer at once, stream
// encryption and the BitTorrent handshake, one fallback to the other obfuscation mode), the same
// for accepted connections, and the start of a handshaken connection's life.

#include <algorithm>

#include "base/fatal.h"
#include "base/format.h"
#include "torrent/client.h"
#include "torrent/log/error_level.h"
#include "torrent/peer_conn.h"
#include "torrent/vars.h"

namespace torrent {

namespace {

// A reader and a writer as one stream, for the handshakes.
class joinedStream final : public io::ReadWriter {
 public:
  // Holds references, not ownership, and binds to the objects that c.r and c.w point at when it is
  // built. Repointing c.r and c.w afterwards therefore does not make the stream read from itself.
  joinedStream(io::Reader& r, io::Writer& w) : r_(r), w_(w) {}
  io::IoResult Read(std::span<std::uint8_t> buf) override { return r_.Read(buf); }
  io::IoResult Write(std::span<const std::uint8_t> buf) override { return w_.Write(buf); }

 private:
  io::Reader& r_;
  io::Writer& w_;
};

// The 20 bytes already read, then the rest of the stream; writes pass through.
class prefixedStream final : public io::ReadWriter {
 public:
  prefixedStream(std::vector<std::uint8_t> prefix, io::Reader& r, io::Writer& w)
      : prefix_(std::move(prefix)), r_(r), w_(w) {}
  // A read is served from the prefix alone or from r_ alone, never from both, so it may come back
  // short. With a 20-byte prefix and a 48-byte buffer the first call gives 20 bytes and the next
  // one goes to r_.
  io::IoResult Read(std::span<std::uint8_t> buf) override {
    if (pos_ < prefix_.size()) {
      const std::size_t n = std::min(buf.size(), prefix_.size() - pos_);
      std::copy_n(prefix_.begin() + static_cast<std::ptrdiff_t>(pos_), n, buf.begin());
      pos_ += n;
      return {n, nullptr};
    }
    return r_.Read(buf);
  }
  io::IoResult Write(std::span<const std::uint8_t> buf) override { return w_.Write(buf); }

 private:
  std::vector<std::uint8_t> prefix_;
  std::size_t pos_ = 0;
  io::Reader& r_;
  io::Writer& w_;
};

// The per-read deadline of an established connection: a peer silent for that long is gone.
class deadlineReader final : public io::Reader {
 public:
  deadlineReader(net::Conn& nc, io::Reader& r) : nc_(nc), r_(r) {}
  io::IoResult Read(std::span<std::uint8_t> buf) override {
    // The deadline is a point in time, so it is set again before each read; that turns it into a
    // limit on silence. The first read also replaces the read deadline left over from the
    // handshakes.
    nc_.SetReadDeadline(Clock::now() + peerReadTimeout);
    return r_.Read(buf);
  }

 private:
  net::Conn& nc_;
  io::Reader& r_;
};

void countDialResult(const Error& err) { torrentVars().Add(err ? "unsuccessful dials" : "successful dials", 1); }

std::string hex8(const pp::PeerExtensionBits& b) {
  std::string out;
  for (auto x : b) out += ostrim::Sprintf("%02x", x);
  return out;
}

}  // namespace

// One parallel dial of one address: every dial posts its result and the attempt takes them; what
// the attempt leaves is closed by the drainer.
class dialPool {
 public:
  explicit dialPool(Client& cl, std::string addr) : cl_(cl), addr_(std::move(addr)) {}

  // self_ must be set before the first call: each task locks it to keep the pool alive after the
  // attempt has returned. left is counted here, before the task starts, so a dial is awaited even
  // if its thread has not run yet.
  void add(const ostrim::Context& ctx, const dialer::Ptr& d) {
    ++left;
    cl_.spawn([self = self_.lock(), ctx, d] {
      // A failed dial posts a result with a null connection. Without it take would wait for a
      // result that never comes.
      net::ConnPtr c = self->cl_.dialFromSocket(ctx, *d, self->addr_);
      std::lock_guard lock(self->mu_);
      self->results_.push_back({c, d});
      self->cv_.notify_all();
    });
  }
  // Waits for the next result.
  DialResult take() {
    // Results come in order of completion, not of dialing. Call this only while left is above
    // zero, as otherwise nothing may ever wake the wait.
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !results_.empty(); });
    DialResult r = std::move(results_.front());
    results_.erase(results_.begin());
    --left;
    return r;
  }
  // Runs as its own task because the remaining dials may take a while to end, and the attempt need
  // not wait for them. From here on left belongs to the drainer, so the attempt must neither add
  // nor take again.
  void startDrainer() {
    cl_.spawn([self = self_.lock()] {
      while (self->left > 0) {
        DialResult r = self->take();
        if (r.Conn) (void)r.Conn->Close();
      }
    });
  }

  // Dials started and not yet taken. The lock does not cover every access: the attempt uses it
  // first, then the drainer, and the dial tasks leave it alone.
  int left = 0;
  // Weak, since a shared pointer to itself would keep the pool alive for good.
  std::weak_ptr<dialPool> self_;

 private:
  Client& cl_;
  std::string addr_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<DialResult> results_;
};

// Failure is logged and counted here and reaches the caller only as a null connection.
net::ConnPtr Client::dialFromSocket(const ostrim::Context& ctx, dialer::T& d, const std::string& addr) {
  auto c = d.Dial(ctx, addr);
  Error err = c ? Error() : c.error();
  if (err) logger.Levelf(log::Level::Debug, "error dialing %q: %v", addr, err);
  countDialResult(err);
  return c ? *c : nullptr;
}

// Makes a blocking dial or handshake cancellable from cancelAttempts. The test and the insertion
// share one hold of handshakingMu, so an attempt that starts during shutdown either sees
// attemptsCancelled or is found in the map. When it is already too late, cancel runs at once, on
// the caller's thread, and 0 is returned with nothing stored.
std::uint64_t Client::registerAttempt(const Torrent* t, std::function<void()> cancel) {
  std::unique_lock lock(handshakingMu);
  if (attemptsCancelled || (t && t->closed.isSet())) {
    lock.unlock();
    cancel();
    return 0;
  }
  const std::uint64_t id = ++nextAttemptId;
  attempts.emplace(id, std::pair{t, std::move(cancel)});
  return id;
}

// Once this returns, cancelAttempts can no longer call the action. An id that is not in the map is
// ignored, which covers attempts that were already cancelled.
void Client::unregisterAttempt(std::uint64_t id) {
  std::lock_guard lock(handshakingMu);
  attempts.erase(id);
}

// A null t cancels every attempt and also makes later registrations cancel at once. Otherwise only
// the attempts of t go; accepted connections are registered without a torrent, so closing a single
// torrent leaves their handshakes running.
void Client::cancelAttempts(const Torrent* t) {
  std::lock_guard lock(handshakingMu);
  if (!t) attemptsCancelled = true;
  for (auto it = attempts.begin(); it != attempts.end();) {
    if (t && it->second.first != t) {
      ++it;
      continue;
    }
    // Runs under handshakingMu and in the middle of the iteration, so an action must not
    // unregister its own attempt: that would invalidate the iterator.
    it->second.second();
    it = attempts.erase(it);
  }
}

// The connection is returned even when the handshake fails, because the caller logs through it.
// One deadline covers the encryption and BitTorrent handshakes together, and it is still set on
// return; outgoingConnection lifts the write half.
std::pair<PeerConnPtr, Error> Client::initiateProtocolHandshakes(net::ConnPtr nc, Torrent& t, bool obfuscatedHeader,
                                                                 newConnectionOpts opts) {
  auto c = newConnection(*this, nc, std::move(opts));
  c->headerEncrypted = obfuscatedHeader;
  nc->SetDeadline(Clock::now() + std::chrono::duration_cast<Clock::duration>(config->HandshakesTimeout));
  const auto attempt = registerAttempt(&t, [nc] { (void)nc->Abort(); });
  Error err = initiateHandshakes(*c, t);
  unregisterAttempt(attempt);
  return {c, err};
}

Error Client::initiateHandshakes(PeerConn& c, Torrent& t) {
  if (c.headerEncrypted) {
    // Kept in the connection rather than on the stack: the encrypted stream reaches the socket
    // only through this object, for as long as the connection lives.
    c.joined = std::make_unique<joinedStream>(*c.r, *c.w);
    auto hs = mse::InitiateHandshake(*c.joined, t.infoHash, {}, config->CryptoProvides);
    if (!hs) return ostrim::Errorf("header obfuscation handshake: %w", hs.error());
    c.encrypted = std::move(hs->Stream);
    c.r = c.encrypted.get();
    c.w = c.encrypted.get();
    c.cryptoMethod = hs->Method;
  }
  auto ih = connBtHandshake(c, t.infoHash);
  if (!ih) return ostrim::Errorf("bittorrent protocol handshake: %w", ih.error());
  // We named the torrent ourselves, so an answer with another infohash ends the attempt.
  if (*ih != t.infoHash) return ostrim::NewError("bittorrent protocol handshake: peer infohash didn't match");
  return nullptr;
}

// With a hash given we are the initiator; with nullopt the hash is learnt from the peer. The
// streams are taken from c.r and c.w as they are now, so encryption has to be in place before this
// is called.
Result<infohash::T> Client::connBtHandshake(PeerConn& c, const std::optional<infohash::T>& ih) {
  // The handshake's writer may outlive a failed read: it then holds the connection (whose streams
  // it writes through) until it ends, which the caller's close of the socket brings about.
  struct writerHold {
    std::shared_ptr<PeerConn> c;
    joinedStream rw;
  };
  auto hold = std::make_shared<writerHold>(writerHold{c.shared_from_this(), joinedStream(*c.r, *c.w)});
  auto res = pp::Handshake(hold->rw, ih, peerID, config->Extensions, hold);
  if (!res) return std::unexpected(res.error());
  successfulHandshakePeerReservedBytes().Add(hex8(res->PeerExtensionBits), 1);
  c.PeerExtensionBytes = res->PeerExtensionBits;
  c.PeerID = res->PeerID;
  c.completedHandshake = Clock::now();
  // Called without the client lock on both paths here, and before the hash has been checked: it
  // can be one that does not match the dialed torrent, or one that no loaded torrent has.
  if (config->Callbacks_.CompletedHandshake) config->Callbacks_.CompletedHandshake(&c, res->Hash);
  return res->Hash;
}

std::pair<PeerConnPtr, Error> Client::doProtocolHandshakeOnDialResult(Torrent& t, bool obfuscatedHeader,
                                                                      const PeerRemoteAddrPtr& addr,
                                                                      const DialResult& dr) {
  const auto ipPort = tryIpPortFromNetAddr(*addr);
  const IpPort local = publicAddr(ipPort && ipPort->ip ? *ipPort->ip : IP());
  newConnectionOpts opts{true, addr, local, dr.Dialer->DialerNetwork(), regularNetConnPeerConnConnString(*dr.Conn)};
  auto [c, err] = initiateProtocolHandshakes(dr.Conn, t, obfuscatedHeader, std::move(opts));
  // Closing the socket also ends a handshake writer that is still running and lets go of the
  // connection it holds.
  if (err) (void)dr.Conn->Close();
  return {c, err};
}

std::pair<PeerConnPtr, Error> Client::dialAndCompleteHandshake(const outgoingConnOpts& opts) {
  if (config->DialRateLimiter && !opts.receivedHolepunchConnect) {
    // With a burst below one, a wait for a single token could not be granted, so the attempt fails
    // here.
    if (config->DialRateLimiter->Burst() < 1) return {nullptr, ostrim::NewError("can't make dial limit reservation")};
    if (Error err = config->DialRateLimiter->Wait(lifeCtx)) return {nullptr, err};
  }
  torrentVars().Add("establish outgoing connection", 1);
  const std::string addr = opts.peerInfo.addrString();
  auto pool = std::make_shared<dialPool>(*this, addr);
  pool->self_ = pool;
  std::vector<std::function<void()>> cancels;
  // Runs on every return below. The contexts are cancelled first so that pending dials end early,
  // then the drainer closes whatever connections they still deliver.
  struct Finish {
    std::function<void()> f;
    ~Finish() { f(); }
  } finish{[&] {
    for (auto& c : cancels) c();
    pool->startDrainer();
  }};
  const auto timeout = std::chrono::duration_cast<Clock::duration>(opts.t->getDialTimeoutUnlocked());
  std::vector<dialer::Ptr> ds;
  {
    SharedClientLock lock(_mu);
    // Copied so that the dials run without the client lock.
    ds = dialers;
  }
  {
    auto [ctx, cancel] = ostrim::Context::WithTimeout(lifeCtx, timeout);
    cancels.push_back(cancel);
    const auto attempt = registerAttempt(opts.t.get(), cancel);
    cancels.push_back([this, attempt] { unregisterAttempt(attempt); });
    for (const auto& d : ds) pool->add(ctx, d);
  }
  const auto parsed = addrPortFromPeerRemoteAddr(*opts.peerInfo.Addr);
  // Failed dials are skipped until one has a connection. With two dialers of which the first to
  // finish fails, left goes from 2 to 1 and the second result decides.
  DialResult first;
  while (pool->left > 0 && !first.Conn) first = pool->take();
  if (!first.Conn) {
    if (parsed) {
      std::lock_guard lock(_mu);
      // Only a plain dial shows that the address needs a holepunch, so a failure after a holepunch
      // connect message is not recorded. noteAccepted later looks accepted peers up in this set.
      if (!opts.receivedHolepunchConnect) {
        if (!undialableWithoutHolepunch) undialableWithoutHolepunch.emplace();
        undialableWithoutHolepunch->insert(*parsed);
      }
      if (!opts.skipHolepunchRendezvous && !opts.t->closed.isSet()) (void)opts.t->trySendHolepunchRendezvous(*parsed);
    }
    return {nullptr, ostrim::NewError("all initial dials failed")};
  }
  if (opts.receivedHolepunchConnect && parsed) {
    std::lock_guard lock(_mu);
    // Counts as dialable only after a holepunch if an earlier plain dial to the same address had
    // failed.
    if (undialableWithoutHolepunch && undialableWithoutHolepunch->contains(*parsed)) {
      if (!dialableOnlyAfterHolepunch) dialableOnlyAfterHolepunch.emplace();
      dialableOnlyAfterHolepunch->insert(*parsed);
    }
    if (!dialedSuccessfullyAfterHolepunchConnect) dialedSuccessfullyAfterHolepunchConnect.emplace();
    dialedSuccessfullyAfterHolepunchConnect->insert(*parsed);
  }
  const bool preferred = opts.policy.Preferred;
  auto [c, err] = doProtocolHandshakeOnDialResult(*opts.t, preferred, opts.peerInfo.Addr, first);
  if (!err) {
    torrentVars().Add("initiated conn with preferred header obfuscation", 1);
    return {c, nullptr};
  }
  c->logger.Levelf(log::Level::Debug, "error doing protocol handshake with header obfuscation %v", preferred);
  if (opts.policy.RequirePreferred) return {c, err};
  {
    // The failed handshake has closed its socket, so the other mode needs a new connection, with a
    // full dial timeout of its own. Only the dialer that won the first round is asked again.
    auto [ctx, cancel] = ostrim::Context::WithTimeout(lifeCtx, timeout);
    cancels.push_back(cancel);
    const auto attempt = registerAttempt(opts.t.get(), cancel);
    cancels.push_back([this, attempt] { unregisterAttempt(attempt); });
    pool->add(ctx, first.Dialer);
  }
  // This may also take a slower dial of the first round, which serves as well. With three dialers
  // and one result taken, left is 2, and the new dial makes it 3.
  DialResult second;
  while (pool->left > 0 && !second.Conn) second = pool->take();
  if (!second.Conn) return {c, err};
  auto [c2, err2] = doProtocolHandshakeOnDialResult(*opts.t, !preferred, opts.peerInfo.Addr, second);
  if (!err2) {
    torrentVars().Add("initiated conn with fallback header obfuscation", 1);
  } else {
    c2->logger.Levelf(log::Level::Debug, "error doing protocol handshake with header obfuscation %v", !preferred);
  }
  return {c2, err2};
}

// Carries one outgoing attempt from dial to the end of the connection's life, on the calling
// thread.
void Client::outgoingConnection(outgoingConnOpts opts, std::shared_ptr<const PeerInfo> attemptKey) {
  auto [c, err] = dialAndCompleteHandshake(opts);
  // The handshake deadline would otherwise make writes fail once HandshakesTimeout has passed. The
  // read side needs no reset, as deadlineReader sets its own.
  if (!err) c->conn->SetWriteDeadline(net::NoDeadline);
  std::lock_guard lock(_mu);
  // The half-open slot is given back before the connection runs, on success as on failure, so an
  // established connection does not occupy it.
  noLongerHalfOpen(*opts.t, opts.peerInfo.addrString(), attemptKey);
  if (err) {
    if (config->Debug) {
      logger.Levelf(log::Level::Debug, "error establishing outgoing connection to %v: %v", opts.peerInfo.addrString(),
                    err);
    }
    if (c) c->conn->Close();
    return;
  }
  c->Discovery = opts.peerInfo.Source;
  c->trusted = opts.peerInfo.Trusted;
  opts.t->logRunHandshookConn(c, false, log::Level::Debug);
  c->close();
}

// Needs the client lock. One address can have several attempts, told apart by the PeerInfo
// pointer, so the address entry goes only with its last attempt. A missing attempt means the
// bookkeeping is broken and is fatal.
void Client::noLongerHalfOpen(Torrent& t, const std::string& addr, const std::shared_ptr<const PeerInfo>& key) {
  const auto it = t.halfOpen.find(addr);
  if (it == t.halfOpen.end() || it->second.erase(key.get()) == 0) ostrim::fatal("half-open attempt missing");
  if (it->second.empty()) t.halfOpen.erase(it);
  numHalfOpen = std::max(0, numHalfOpen - 1);
  // The half-open count is shared by the whole client, so the freed slot may be what any torrent
  // was waiting for.
  for (auto& [ih, tt] : torrents) tt->openNewConns();
}

// Offers each loaded torrent's infohash as a candidate key until the callback returns false. The
// shared client lock is held throughout, so the callback must not take the client lock.
void Client::forSkeys(const std::function<bool(std::span<const std::uint8_t>)>& callback) {
  SharedClientLock lock(_mu);
  for (const auto& [ih, t] : torrents) {
    if (!callback(ih)) return;
  }
}

// Chooses by policy. If encryption is required, the key exchange starts at once. Otherwise the
// first 20 bytes are read: if they equal the plain protocol header the connection stays plain, and
// if not they are taken as the start of a key exchange, unless plaintext is required, which is an
// error.
Error Client::handleEncryption(PeerConn& c, const mse::SecretKeyIter& skeys) {
  const auto& policy = config->HeaderObfuscationPolicy_;
  const auto selector = config->CryptoSelector ? config->CryptoSelector : mse::CryptoSelector([](mse::CryptoMethod p) {
    return (p & mse::CryptoMethodRC4) ? mse::CryptoMethodRC4 : mse::CryptoMethodPlaintext;
  });
  auto receive = [&](io::ReadWriter& rw) -> Error {
    auto hs = mse::ReceiveHandshakeEx(rw, skeys, selector);
    if (!hs) return hs.error();
    // c.r and c.w change only after the key exchange has succeeded; on an error they still point
    // at the earlier streams.
    c.encrypted = std::move(hs->Stream);
    c.r = c.encrypted.get();
    c.w = c.encrypted.get();
    c.headerEncrypted = true;
    c.cryptoMethod = hs->Method;
    return nullptr;
  };
  if (policy.RequirePreferred && policy.Preferred) {
    c.joined = std::make_unique<joinedStream>(*c.r, *c.w);
    return receive(*c.joined);
  }
  std::vector<std::uint8_t> first(20);
  if (const io::IoResult res = io::ReadFull(*c.r, first); res.err) return res.err;
  // Built before c.r is repointed, so it wraps the original reader. The bytes already consumed are
  // replayed to whichever handshake comes next.
  c.prefixed = std::make_unique<prefixedStream>(first, *c.r, *c.w);
  c.r = c.prefixed.get();
  c.w = c.prefixed.get();
  if (std::string_view(reinterpret_cast<const char*>(first.data()), first.size()) == pp::Protocol) return nullptr;
  if (policy.RequirePreferred) {
    return ostrim::Errorf("unexpected protocol string %q and header obfuscation disabled",
                          std::string_view(reinterpret_cast<const char*>(first.data()), first.size()));
  }
  return receive(*c.prefixed);
}

// There are three outcomes: a torrent, an error, or neither. Neither means the peer asked for a
// torrent that is not loaded, which runReceivedConn does not penalize.
std::pair<std::shared_ptr<Torrent>, Error> Client::receiveHandshakes(PeerConn& c) {
  const mse::SecretKeyIter skeys = config->Callbacks_.ReceiveEncryptedHandshakeSkeys
                                       ? config->Callbacks_.ReceiveEncryptedHandshakeSkeys
                                       : mse::SecretKeyIter([this](const auto& cb) { forSkeys(cb); });
  Error err = handleEncryption(c, skeys);
  // The match is on the message text, so it must stay the same as the one the mse code gives.
  const bool noSkey = err && err.message() == "no skey matched";
  if (err && !noSkey) {
    torrentVars().Add("handshakes received with error while handling encryption", 1);
  } else {
    torrentVars().Add(c.headerEncrypted ? "handshakes received encrypted" : "handshakes received unencrypted", 1);
  }
  if (noSkey) return {nullptr, nullptr};
  if (err) return {nullptr, err};
  const auto& policy = config->HeaderObfuscationPolicy_;
  if (policy.RequirePreferred && c.headerEncrypted != policy.Preferred) {
    return {nullptr, ostrim::NewError("connection does not have required header obfuscation")};
  }
  auto ih = connBtHandshake(c, std::nullopt);
  if (!ih) return {nullptr, ostrim::Errorf("during bt handshake: %w", ih.error())};
  std::lock_guard lock(_mu);
  const auto it = torrents.find(*ih);
  return {it == torrents.end() ? nullptr : it->second, nullptr};
}

void Client::runReceivedConn(const PeerConnPtr& c) {
  c->conn->SetDeadline(Clock::now() + std::chrono::duration_cast<Clock::duration>(config->HandshakesTimeout));
  // Registered without a torrent, since the peer has not yet said which one it wants. Only a
  // cancellation of all attempts reaches it.
  const auto attempt = registerAttempt(nullptr, [nc = c->conn] { (void)nc->Abort(); });
  auto [t, err] = receiveHandshakes(*c);
  unregisterAttempt(attempt);
  if (err) {
    logger.Levelf(log::Level::Debug, "error receiving handshakes on %v: %s", c->connString, err);
    torrentVars().Add("error receiving handshake", 1);
    // The lock covers the accept limiter, which rejectAccepted reads under the same lock.
    std::lock_guard lock(_mu);
    if (c->RemoteAddr) onBadAccept(*c->RemoteAddr);
  } else if (!t) {
    // A peer still in a swarm we left, or one we never joined, is no offender.
    torrentVars().Add("received handshake for unloaded torrent", 1);
    logger.Levelf(log::Level::Debug, "received handshake for unloaded torrent");
  } else {
    torrentVars().Add("received handshake for loaded torrent", 1);
    c->conn->SetWriteDeadline(net::NoDeadline);
    std::lock_guard lock(_mu);
    t->logRunHandshookConn(c, false, log::Level::Debug);
    // Closed while t is held: closing a connection bound to a torrent reaches into it.
    c->close();
  }
}

// Blocks for the whole life of the connection. The closer is declared before the lock, so the
// socket is closed last, after the lock is released, and on every way out.
void Client::incomingConnection(net::ConnPtr nc) {
  struct Closer {
    net::ConnPtr c;
    ~Closer() { (void)c->Close(); }
  } closer{nc};
  const auto remote = nc->RemoteAddr();
  const auto ipPort = remote ? tryIpPortFromNetAddr(*remote) : std::nullopt;
  const IpPort local = publicAddr(ipPort && ipPort->ip ? *ipPort->ip : IP());
  PeerRemoteAddrPtr ra = remote;
  auto c = newConnection(*this, nc, newConnectionOpts{false, ra, local, remote ? remote->Network() : "tcp",
                                                      regularNetConnPeerConnConnString(*nc)});
  c->Discovery = "I";
  runReceivedConn(c);
  std::lock_guard lock(_mu);
  // For a loaded torrent runReceivedConn has already closed c, so close must accept a second call.
  c->close();
}

// Zero means that there is no DHT server; with several, the last one's port is given.
int Client::dhtPort() const {
  if (dhtServers.empty()) return 0;
  return addrPortOrZero(*dhtServers.back()->Addr());
}

// Called with the client lock held. Returns when the connection has ended or was turned down, and
// leaves closing it to the caller.
Error Torrent::runHandshookConn(const PeerConnPtr& c) {
  c->setTorrent(this);
  const auto& min = cl->config->MinPeerExtensions;
  for (std::size_t i = 0; i < min.size(); ++i) {
    // Every bit set in min must be set by the peer. With min 0x05 and a peer byte of 0x04 the
    // result is 0x04, so the peer is refused; a zero byte in min demands nothing.
    if ((c->PeerExtensionBytes[i] & min[i]) != min[i]) {
      return ostrim::Errorf("peer did not meet minimum peer extensions: %s", hex8(c->PeerExtensionBytes));
    }
  }
  if (c->PeerID == cl->peerID) {
    // We reached ourselves. Only an outgoing connection's remote address is one that was dialed,
    // so only that is remembered, and badPeerIPPort then refuses it. This is not reported as an
    // error.
    if (c->outgoing) {
      connsToSelf().Add(1);
      cl->dopplegangerAddrs.insert(c->RemoteAddr ? c->RemoteAddr->String() : "");
    }
    logger.Levelf(log::Level::Debug, "local and remote peer ids are the same");
    return nullptr;
  }
  // Wraps the current reader, encrypted or not, while the deadline is set on the socket itself.
  // Installed only now, so that the handshakes kept their single overall deadline.
  c->deadlineR = std::make_unique<deadlineReader>(*c->conn, *c->r);
  c->r = c->deadlineR.get();
  completedHandshakeConnectionFlags().Add(c->connectionFlags(), 1);
  if (const auto local = c->conn->LocalAddr(); local && connIsIpv6(local.get())) {
    torrentVars().Add("completed handshake over ipv6", 1);
  }
  if (Error err = addPeerConn(c)) return ostrim::Errorf("adding connection: %w", err);
  // Declared after addPeerConn has succeeded, so only a connection that was added is dropped,
  // however the read loop ends.
  struct Drop {
    Torrent* t;
    PeerConnPtr c;
    ~Drop() { t->dropConnection(c); }
  } drop{this, c};
  c->startMessageWriter();
  c->sendInitialMessages();
  if (Error err = c->mainReadLoop()) return ostrim::Errorf("main read loop: %w", err);
  return nullptr;
}

// The error's own level is used if it has one, else defaultLevel. Without logAll a connection that
// ends without an error leaves no line.
void Torrent::logRunHandshookConn(const PeerConnPtr& pc, bool logAll, log::Level defaultLevel) {
  Error err = runHandshookConn(pc);
  if (err || logAll) {
    logger.Levelf(err ? log::ErrorLevel(err).value_or(defaultLevel) : defaultLevel, "error running handshook conn: %v",
                  err);
  }
}

}  // namespace torrent
