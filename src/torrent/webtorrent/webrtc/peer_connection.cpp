/*
 * Carries data channels for one remote peer by stacking DTLS on ICE and SCTP on DTLS, for both the
 * offering and the answering side. Setup blocks the caller while candidates are gathered; applying
 * the remote description then creates the DTLS session and two timers on the loop thread. From
 * there datagrams flow from iceData through handleDtls into the SCTP association, and drain hands
 * its messages and events to the channels. Writers enter through sendMessage on their own threads
 * and wait on mu_ and cv_ when the send buffer is full. A process-wide table keeps each connection
 * alive until teardown, which also frees its place among the half-open ones if it still holds one.
 */
#include "torrent/webtorrent/webrtc/peer_connection.h"

#include <glib.h>

#include <unordered_map>

#include "base/format.h"
#include "base/immortal.h"
#include "torrent/net/ip.h"
#include "torrent/vars/vars.h"
#include "torrent/webtorrent/webrtc/data_channel.h"
#include "torrent/webtorrent/webrtc/dcep.h"
#include "torrent/webtorrent/webrtc/loop.h"

namespace torrent::webtorrent::webrtc {
namespace {

using ostrim::Errorf;
using log::Level;

constexpr std::chrono::milliseconds DtlsTick{50};
constexpr std::chrono::seconds GatherLimit{30};
// Channels one connection may carry; the engine uses one.
constexpr std::size_t MaxChannels = 16;
// Both announced in our description and used as the local port of the association, so the two uses
// must agree.
constexpr std::uint16_t SctpPort = 5000;

// Peer connections not yet closed. The stack holds them, as a browser does, so that an answering
// connection lives until its timer or its channel ends it.
struct Live {
  // Guards both the table and the count.
  std::mutex mu;
  std::unordered_map<const PeerConnectionImpl*, std::shared_ptr<PeerConnectionImpl>> pcs;
  // Those of pcs on which no channel has opened yet.
  std::size_t halfOpen = 0;
};
Live& live() {
  static ostrim::Immortal<Live> l;
  return l.get();
}

vars::Map& counters() {
  static const std::shared_ptr<vars::Map> m = vars::NewMap("webtorrent");
  return *m;
}

// Other traffic on the ICE path is told apart by its first byte: 22, a DTLS handshake record,
// passes, while 0 or 1, as STUN messages start, does not. An empty datagram is rejected before its
// first byte is read.
bool isDtls(std::span<const std::uint8_t> d) { return !d.empty() && d[0] >= 20 && d[0] <= 63; }

// An address that does not parse becomes an empty IP with the port kept, so callers get a non-null
// address either way.
net::AddrPtr udpAddr(const IceEndpoint& e) {
  const auto ip = net::ParseIP(e.ip);
  return std::make_shared<net::IPAddr>("udp", ip.value_or(net::IP()), e.port);
}

}  // namespace

// Refused on the loop thread because gather later blocks its caller until a signal arrives on that
// same thread.
Result<std::shared_ptr<PeerConnectionImpl>> PeerConnectionImpl::New(Params p) {
  if (Loop::Get().OnLoop()) {
    return std::unexpected(ostrim::NewError("webrtc: peer connections cannot be made on the stack's own thread"));
  }
  {
    // Each one holds sockets and a DTLS session for up to its connect limit; a flood of offers
    // from trackers must not multiply them without end.
    std::lock_guard lk(live().mu);
    // The check and the increment share one lock hold, so two callers cannot both take the last
    // place. With a limit of 8, a caller finding 7 raises the count to 8 and the next one is
    // refused.
    if (live().halfOpen >= p.settings.maxHalfOpen) {
      return std::unexpected(ostrim::Errorf("webrtc: %v peer connections are already being set up", live().halfOpen));
    }
    ++live().halfOpen;
  }
  // The constructor is private, which rules out make_shared. From here the object owns the place
  // just counted, through halfOpenSlot_.
  std::shared_ptr<PeerConnectionImpl> pc(new PeerConnectionImpl(std::move(p)));
  // The agent must be made on the loop thread. The offering side takes the controlling role.
  Loop::Get().Run([&] {
    pc->ice_ = std::make_unique<IceAgent>(pc.get(), pc->p_.kind == Kind::Offer, StunServerOf(pc->p_.iceServers),
                                          pc->p_.settings.localAddresses);
  });
  std::lock_guard lk(live().mu);
  live().pcs.emplace(pc.get(), pc);
  return pc;
}

PeerConnectionImpl::PeerConnectionImpl(Params p) : p_(std::move(p)) {}

PeerConnectionImpl::~PeerConnectionImpl() = default;

// Must run off the loop thread: it sleeps until iceGatheringDone, called on the loop, sets
// gathered_.
Error PeerConnectionImpl::gather() {
  p_.logger.Levelf(Level::Debug, "webrtc: setting local description");
  Error err;
  Loop::Get().Run([&] { err = ice_->Gather(); });
  if (err) return Errorf("setting local description: %w", err);
  // Locked only after Run returns, since iceGatheringDone takes mu_ on the thread Run waits for. A
  // signal that came earlier is not lost, because the wait tests gathered_ first.
  std::unique_lock lk(mu_);
  // A connection closed during the wait is an error even if gathering also finished.
  if (!cv_.wait_for(lk, GatherLimit, [&] { return gathered_ || closed_; }) || closed_) {
    return ostrim::NewError("webrtc: ice gathering did not complete");
  }
  p_.logger.Levelf(Level::Debug, "webrtc: gathering complete");
  return nullptr;
}

void PeerConnectionImpl::iceGatheringDone() {
  std::lock_guard lk(mu_);
  gathered_ = true;
  cv_.notify_all();
}

sdp::Description PeerConnectionImpl::localDescription(sdp::Setup setup) const {
  sdp::Description d;
  std::tie(d.iceUfrag, d.icePwd) = ice_->LocalCredentials();
  d.candidates = ice_->LocalCandidates();
  d.fingerprint = LocalFingerprint();
  d.setup = setup;
  d.sctpPort = SctpPort;
  d.maxMessageSize = sdp::LocalMaxMessageSize;
  // An answer repeats the offer's mid and its form of the SCTP map. An offer is written before any
  // remote description is set and keeps the defaults.
  if (remoteSet_) {
    d.mid = remote_.mid;
    d.legacySctpMap = remote_.legacySctpMap;
  }
  return d;
}

Result<SessionDescription> PeerConnectionImpl::CreateOffer() {
  // A non-empty label is what makes drain open a channel once SCTP is up; an answering connection
  // leaves it empty.
  localLabel_ = "webrtc-datachannel";
  if (Error err = gather()) return std::unexpected(err);
  return SessionDescription{"offer", sdp::Write(localDescription(sdp::Setup::ActPass))};
}

Result<SessionDescription> PeerConnectionImpl::Answer(const SessionDescription& offer) {
  if (offer.type != "offer") return std::unexpected(Errorf("webrtc: expected an offer, got %q", offer.type));
  auto d = sdp::Parse(offer.sdp);
  if (!d) return std::unexpected(d.error());
  if (Error err = gather()) return std::unexpected(err);
  // An offerer that insists on starting DTLS itself gets its way; otherwise we start it.
  const bool client = d->setup != sdp::Setup::Active;
  Error err;
  std::string sdpText;
  // The answer text is built after applyRemote, because localDescription copies fields from the
  // stored offer.
  Loop::Get().Run([&] {
    if ((err = applyRemote(*d, client))) return;
    sdpText = sdp::Write(localDescription(client ? sdp::Setup::Active : sdp::Setup::Passive));
  });
  if (err) return std::unexpected(err);
  return SessionDescription{"answer", std::move(sdpText)};
}

// The answer settles the DTLS roles: if it says active, the peer starts and we are the server;
// otherwise we are the client.
Error PeerConnectionImpl::SetRemoteDescription(const SessionDescription& answer) {
  if (answer.type != "answer") return Errorf("webrtc: expected an answer, got %q", answer.type);
  auto d = sdp::Parse(answer.sdp);
  if (!d) return d.error();
  if (d->setup == sdp::Setup::ActPass) return ostrim::NewError("webrtc: answer leaves the dtls role open");
  Error err;
  // The state is tested on the loop thread, where teardown also runs, so closing cannot slip in
  // between the test and applyRemote.
  Loop::Get().Run([&] {
    if (remoteSet_) err = ostrim::NewError("webrtc: remote description already set");
    else if (closed_) err = ostrim::NewError("webrtc: peer connection closed");
    else err = applyRemote(*d, d->setup != sdp::Setup::Active);
  });
  return err;
}

Error PeerConnectionImpl::applyRemote(const sdp::Description& d, bool dtlsClient) {
  remote_ = d;
  remoteSet_ = true;
  dtlsClient_ = dtlsClient;
  // Made before the agent learns the remote candidates: iceConnected and iceData do nothing while
  // dtls_ is null.
  dtls_ = std::make_unique<DtlsSession>(dtlsClient);
  if (Error err = ice_->SetRemote(d.iceUfrag, d.icePwd, d.candidates)) return err;
  setState("connecting");
  // Timers hold weak references, so a pending timer does not by itself keep the connection alive.
  std::weak_ptr<PeerConnectionImpl> weak = self();
  dtlsTimer_ = Loop::Get().AddTimer(DtlsTick, [weak] {
    auto pc = weak.lock();
    if (!pc || pc->closed_ || pc->dtls_->Established()) return false;
    // A timeout's output takes the same path as that of a received datagram and may end in
    // teardown, which destroys this timer's source; GLib then does not dispatch it again, whatever
    // is returned.
    pc->handleDtls(pc->dtls_->HandleTimeout());
    return true;
  });
  const bool answering = p_.kind == Kind::Answer;
  // Success is measured by an opened channel, not by ICE or DTLS, so a connection stuck at any
  // layer below is torn down here.
  connectTimer_ = Loop::Get().AddTimer(answering ? p_.settings.answerTimeout : p_.settings.connectTimeout, [weak, answering] {
    auto pc = weak.lock();
    if (!pc || pc->anyOpened_ || pc->closed_) return false;
    if (answering) {
      counters().Add("answering peer connections timed out", 1);
      pc->p_.logger.Levelf(Level::Debug, "webrtc: answer timeout");
    } else {
      pc->p_.logger.Levelf(Level::Debug, "webrtc: no data channel opened in time");
    }
    pc->teardown();
    return false;
  });
  return nullptr;
}

void PeerConnectionImpl::iceConnected() {
  if (closed_ || !dtls_) return;
  p_.logger.Levelf(Level::Debug, "webrtc: ice connected");
  // As the server we send nothing yet; the peer's first handshake message arrives through iceData.
  if (dtlsClient_) handleDtls(dtls_->Start());
}

// Ends the channels without tearing down. If none has opened yet, the connect timer still does
// that later.
void PeerConnectionImpl::iceFailed() {
  if (closed_) return;
  setState("failed");
  endChannels();
}

void PeerConnectionImpl::iceData(std::span<const std::uint8_t> datagram) {
  if (closed_ || !dtls_ || !isDtls(datagram)) return;
  handleDtls(dtls_->Input(datagram));
}

void PeerConnectionImpl::send(std::vector<Datagram>& datagrams) {
  for (const Datagram& d : datagrams) ice_->Send(d);
}

void PeerConnectionImpl::handleDtls(DtlsSession::Output out) {
  // Sent before the error is looked at, so that whatever DTLS produced along with a failure still
  // leaves.
  send(out.toSend);
  if (out.err) return fail(out.err);
  if (out.handshakeDone) {
    const auto fp = dtls_->PeerFingerprint();
    // The fingerprint from the remote description ties the DTLS peer to the signalling. No
    // association exists until it matches, so no application data is read before that.
    if (!fp || *fp != remote_.fingerprint) {
      return fail(ostrim::NewError("dtls: the peer's certificate does not match its fingerprint"));
    }
    auto a = SctpAssociation::Connect(weak_from_this(), SctpPort, remote_.sctpPort, sdp::LocalMaxMessageSize);
    if (!a) return fail(a.error());
    sctp_ = std::move(*a);
  }
  if (sctp_) {
    // Runs after the association is made in the same call, so data that arrived together with the
    // end of the handshake is not lost.
    for (const Datagram& d : out.received) sctp_->Input(d);
    drain();
  }
  // Handled last, so that data received in the same batch as the close reaches the channels first.
  if (out.closed) {
    setState("disconnected");
    endChannels();
  }
}

void PeerConnectionImpl::sctpOutput(std::span<const std::uint8_t> packet) {
  DtlsSession::Output out = dtls_->Send(packet);
  for (const Datagram& d : out.toSend) ice_->Send(d);
}

void PeerConnectionImpl::sctpReadable() {
  // Many signals share one posted drain: only the caller that turns the flag from false to true
  // posts.
  if (drainPosted_.exchange(true)) return;
  Loop::Get().Post([weak = weak_from_this()] {
    if (auto pc = weak.lock()) {
      // Cleared before draining, so a signal that comes during the drain posts another one.
      pc->drainPosted_ = false;
      pc->drain();
    }
  });
}

void PeerConnectionImpl::sctpWritable() {
  // The generation changes under mu_, so a writer cannot miss it between testing its condition and
  // going to sleep.
  std::lock_guard lk(mu_);
  ++writeGen_;
  cv_.notify_all();
}

void PeerConnectionImpl::resumeReading() {
  // Posted even when called on the loop, so paused_ is touched only there and drain is not entered
  // from inside a channel's call.
  Loop::Get().Post([weak = weak_from_this()] {
    if (auto pc = weak.lock()) {
      pc->paused_ = false;
      pc->drain();
    }
  });
}

void PeerConnectionImpl::drain() {
  while (!closed_ && sctp_ && !paused_) {
    // Takes one item at a time so that a pause set by handleMessage stops reading at once; a
    // larger batch would go on delivering to a full channel.
    auto items = sctp_->Poll(1);
    if (!items) return fail(items.error());
    if (items->empty()) return;
    for (SctpAssociation::Item& item : *items) {
      if (auto* m = std::get_if<SctpAssociation::Message>(&item)) {
        handleMessage(std::move(*m));
        continue;
      }
      const auto& ev = std::get<SctpAssociation::Event>(item);
      // sctpUp_ keeps a repeated Up event from opening a second channel.
      if (ev.kind == SctpAssociation::Event::Up && !sctpUp_) {
        sctpUp_ = true;
        setState("connected");
        if (!localLabel_.empty()) {
          // The DTLS client takes even stream ids, the server odd ones.
          const std::uint16_t sid = dtlsClient_ ? 0 : 1;
          // localChannel_ is the owning reference until the peer acknowledges; channels_ holds
          // weak ones.
          localChannel_ = std::make_shared<DataChannelConnImpl>(self(), sid);
          channels_[sid] = localChannel_;
          const auto open = dcep::EncodeOpen({.label = localLabel_, .protocol = {}});
          if (Error err = sctp_->Send(sid, dcep::PpidControl, open)) return fail(err);
        }
      } else if (ev.kind == SctpAssociation::Event::Down) {
        setState("disconnected");
        endChannels();
        return;
      } else if (ev.kind == SctpAssociation::Event::StreamReset) {
        if (auto ch = channels_[ev.sid].lock()) ch->end();
      }
    }
  }
}

void PeerConnectionImpl::handleMessage(SctpAssociation::Message m) {
  if (m.ppid == dcep::PpidControl) return handleControl(m.sid, m.data);
  const auto it = channels_.find(m.sid);
  std::shared_ptr<DataChannelConnImpl> ch = it == channels_.end() ? nullptr : it->second.lock();
  if (!ch || (localChannel_ && ch == localChannel_)) return;  // unknown, or not acknowledged yet
  DataChannelConn::Message msg;
  switch (m.ppid) {
    case dcep::PpidStringPartial:
    case dcep::PpidBinaryPartial: {
      auto& part = partial_[m.sid];
      // Partial pieces collect per stream until a final one arrives: pieces of 3 and 4 bytes
      // followed by a final 5 give one message of 12. The limit is tested before appending, which
      // bounds the buffer.
      if (part.size() + m.data.size() > sdp::LocalMaxMessageSize) {
        return fail(Errorf("webrtc: message exceeds %v bytes", sdp::LocalMaxMessageSize));
      }
      part.insert(part.end(), m.data.begin(), m.data.end());
      return;
    }
    case dcep::PpidString:
    case dcep::PpidBinary: {
      msg.isString = m.ppid == dcep::PpidString;
      // Extracting removes the buffer from the map, so the stream's next message starts afresh.
      if (auto p = partial_.extract(m.sid)) {
        if (p.mapped().size() + m.data.size() > sdp::LocalMaxMessageSize) {
          return fail(Errorf("webrtc: message exceeds %v bytes", sdp::LocalMaxMessageSize));
        }
        msg.data = std::move(p.mapped());
        msg.data.insert(msg.data.end(), m.data.begin(), m.data.end());
      } else {
        msg.data = std::move(m.data);
      }
      break;
    }
    case dcep::PpidStringEmpty:
    case dcep::PpidBinaryEmpty:
      // SCTP cannot carry an empty message, so the sender marks one by its ppid; the payload is
      // ignored and msg.data stays empty.
      msg.isString = m.ppid == dcep::PpidStringEmpty;
      break;
    default:
      return;
  }
  // Reading stops for the whole connection, not just this stream, until resumeReading.
  if (!ch->deliver(std::move(msg))) paused_ = true;
}

void PeerConnectionImpl::handleControl(std::uint16_t sid, std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  if (data[0] == dcep::MsgAck) {
    // Matches only the channel still waiting, so a repeated or stray acknowledgement is ignored.
    if (localChannel_ && localChannel_->sid() == sid) {
      auto ch = std::move(localChannel_);
      localChannel_.reset();
      opened(ch);
    }
    return;
  }
  if (data[0] != dcep::MsgOpen) return;
  auto open = dcep::DecodeOpen(data);
  if (!open) {
    p_.logger.Levelf(Level::Debug, "webrtc: %v", open.error());
    return;
  }
  // Only an answering connection takes channels the peer opens; ours is the offer's channel.
  if (p_.kind != Kind::Answer || channels_.contains(sid) || channels_.size() >= MaxChannels ||
      (sid % 2 == 0) == dtlsClient_) {
    // The parity test refuses streams from our own half: as DTLS client we own the even ids, so a
    // peer's open on 2 is refused and one on 3 can be taken.
    p_.logger.Levelf(Level::Debug, "webrtc: refusing data channel %q on stream %v", open->label, sid);
    return;
  }
  // Acknowledged before onOpen runs, so the acknowledgement goes out ahead of anything the owner
  // writes on the channel.
  if (Error err = sctp_->Send(sid, dcep::PpidControl, dcep::EncodeAck())) return fail(err);
  auto ch = std::make_shared<DataChannelConnImpl>(self(), sid);
  channels_[sid] = ch;
  opened(ch);
}

// Common end of both paths, an acknowledged channel of ours or an accepted one of the peer's. Only
// the first channel releases the half-open place.
void PeerConnectionImpl::opened(const std::shared_ptr<DataChannelConnImpl>& ch) {
  p_.logger.Levelf(Level::Debug, "webrtc: data channel opened");
  if (!anyOpened_) {
    anyOpened_ = true;
    releaseHalfOpenSlot();
  }
  Loop::CancelTimer(connectTimer_);
  // Addresses are set before onOpen hands the channel over. Without a selected pair they are left
  // unset.
  if (const auto pair = ice_->SelectedPair()) ch->setAddrs(udpAddr(pair->first), udpAddr(pair->second));
  counters().Add(p_.kind == Kind::Offer ? "outbound offers answered with datachannel" : "answering peer connection conversions", 1);
  DataChannelContext ctx = p_.context;
  ctx.LocalOffered = p_.kind == Kind::Offer;
  ctx.peerConnection = self();
  // channels_ keeps just a weak reference, so a receiver that wants the channel must hold on to
  // ch.
  if (p_.onOpen) p_.onOpen(ch, std::move(ctx));
}

void PeerConnectionImpl::endChannels() {
  for (auto& [sid, weak] : channels_) {
    if (auto ch = weak.lock()) ch->end();
  }
  // Raising the generation wakes writers waiting for buffer space, so they look at closed_ again
  // without sitting out their bound.
  std::lock_guard lk(mu_);
  ++writeGen_;
  cv_.notify_all();
}

void PeerConnectionImpl::setState(std::string_view state) {
  if (state == state_) return;
  state_ = std::string(state);
  p_.logger.Levelf(Level::Warning, "webrtc PeerConnection state changed to %v", state_);
}

void PeerConnectionImpl::fail(const Error& err) {
  p_.logger.Levelf(Level::Error, "webrtc: %v", err);
  setState("failed");
  teardown();
}

Error PeerConnectionImpl::sendMessage(std::uint16_t sid, std::uint32_t ppid, std::span<const std::uint8_t> data,
                                      net::Clock::time_point deadline) {
  // A full send buffer is waited out on the association's writable signal; the short bound covers
  // a signal that came between the failed send and the wait.
  static constexpr std::chrono::milliseconds Recheck{20};
  for (;;) {
    if (closed_ || !sctp_) return net::ErrClosed();
    if (net::Clock::now() >= deadline) return net::ErrDeadline();
    // Read before the send: if it was 7, the send finds the buffer full and a writable signal
    // makes it 8 before the wait, the wait sees the difference and returns at once. mu_ is not
    // held during the send, as sctpWritable takes it.
    std::uint64_t gen;
    {
      std::lock_guard lk(mu_);
      gen = writeGen_;
    }
    const Error err = sctp_->Send(sid, ppid, data);
    if (!err) return nullptr;
    // A send that failed because of a concurrent teardown is reported as closed, not as the
    // association's own error.
    if (closed_) return net::ErrClosed();
    if (err != SctpAssociation::ErrWouldBlock()) return err;
    std::unique_lock lk(mu_);
    cv_.wait_until(lk, std::min(deadline, net::Clock::now() + Recheck), [&] { return writeGen_ != gen || closed_; });
  }
}

Result<CandidatePair> PeerConnectionImpl::GetSelectedIceCandidatePair() const {
  const auto pair = ice_->SelectedPair();
  if (!pair) return std::unexpected(ostrim::NewError("webrtc: no selected candidate pair"));
  return CandidatePair{udpAddr(pair->first), udpAddr(pair->second)};
}

Error PeerConnectionImpl::Close() {
  // Never waits for the stack's thread: callers close under their own locks (the engine's
  // client lock, a tracker client's), which that thread's callbacks take.
  // The room it took among the half-open connections is free at once.
  releaseHalfOpenSlot();
  // The strong reference keeps the object alive until the posted teardown has run.
  auto pc = self();
  Loop::Get().Post([pc] { pc->teardown(); });
  return nullptr;
}

void PeerConnectionImpl::releaseHalfOpenSlot() {
  // Called from opened, Close and teardown; the exchange lets just the first of them lower the
  // count.
  if (!halfOpenSlot_.exchange(false)) return;
  std::lock_guard lk(live().mu);
  --live().halfOpen;
}

void PeerConnectionImpl::teardown() {
  // Set first, so calls that come back here while the layers are being ended return at once.
  if (closed_.exchange(true)) return;
  // Erasing from the table may drop the last other reference. Being declared before the final
  // lock, keep is released after it, so the destructor does not run with the table locked.
  const auto keep = self();
  Loop::CancelTimer(dtlsTimer_);
  Loop::CancelTimer(connectTimer_);
  endChannels();
  localChannel_.reset();
  // Layers end from the top down, since each sends its last packets through the one below: SCTP
  // through DTLS, DTLS through ICE. Stopping ICE earlier would drop them.
  if (sctp_) sctp_->Close();
  if (dtls_) {
    DtlsSession::Output out = dtls_->Shutdown();
    send(out.toSend);
  }
  ice_->Stop();
  setState("closed");
  {
    // closed_ changed without mu_, so taking it here ensures a waiter either saw the new value or
    // is already asleep and gets this wake-up. Without it gather could sleep out its full 30
    // seconds.
    std::lock_guard lk(mu_);
    cv_.notify_all();
  }
  releaseHalfOpenSlot();
  std::lock_guard lk(live().mu);
  live().pcs.erase(this);
}

}  // namespace torrent::webtorrent::webrtc
