// A peer-wire connection: its construction, the read loop that holds the client lock except while
// it waits for the next message, the handlers of each message, and its piece knowledge.

#include "torrent/peer_conn.h"

#include <algorithm>

#include "base/fatal.h"
#include "base/format.h"
#include "torrent/bencode/bencode.h"
#include "torrent/client.h"
#include "torrent/peer_protocol/decoder.h"
#include "torrent/rate_limited_reader.h"
#include "torrent/vars.h"

namespace torrent {

namespace {

// The connection's bytes both ways, counted for the peer.
class countedStream final : public io::ReadWriter {
 public:
  // Both objects are held by reference. The PeerConn owns this stream, so pc_ outlives it; the net
  // connection must stay alive as long as reads or writes can still come.
  countedStream(net::Conn& nc, PeerConn& pc) : nc_(nc), pc_(pc) {}
  io::IoResult Read(std::span<std::uint8_t> buf) override {
    io::IoResult res = nc_.Read(buf);
    if (res.n > 0) pc_._stats.BytesRead.Add(static_cast<std::int64_t>(res.n));
    // Bytes count for the peer alone until reconciledHandshakeStats is set and a torrent is
    // attached; from then on they also count for the torrent and the client. The test is on res.n,
    // so bytes that arrive together with an error are counted too.
    if (res.n > 0 && pc_.reconciledHandshakeStats && pc_.t) {
      pc_.t->stats.BytesRead.Add(static_cast<std::int64_t>(res.n));
      pc_.t->cl->connStats.BytesRead.Add(static_cast<std::int64_t>(res.n));
    }
    return res;
  }
  io::IoResult Write(std::span<const std::uint8_t> buf) override {
    io::IoResult res = nc_.Write(buf);
    if (res.n > 0) pc_.wroteBytes(static_cast<std::int64_t>(res.n));
    return res;
  }

 private:
  net::Conn& nc_;
  PeerConn& pc_;
};

std::string quoted(std::string_view s) { return ostrim::Sprintf("%q", s); }

std::string peerIDText(const types::PeerID& id) {
  return ostrim::Sprintf("%+q", std::string_view(reinterpret_cast<const char*>(id.data()), id.size()));
}

}  // namespace

std::string regularNetConnPeerConnConnString(const net::Conn& nc) {
  const auto l = nc.LocalAddr();
  const auto r = nc.RemoteAddr();
  // A missing address leaves its side of the dash empty.
  return ostrim::Sprintf("%s-%s", l ? l->String() : "", r ? r->String() : "");
}

PeerConnPtr newConnection(Client& cl, net::ConnPtr nc, newConnectionOpts opts) {
  // isUtp() derives the transport from this name, so an empty one would pass for a non-UDP
  // connection.
  if (opts.network.empty()) ostrim::fatal("empty network name");
  auto c = std::make_shared<PeerConn>();
  c->outgoing = opts.outgoing;
  c->RemoteAddr = opts.remoteAddr;
  c->localPublicAddr = opts.localPublicAddr;
  c->Network = opts.network;
  c->connString = opts.connString;
  c->conn = nc;
  // Both directions start choked, as the peer wire protocol requires. The request limit below
  // holds until the peer's extended handshake brings a nonzero Reqq.
  c->choking = true;
  c->peerChoking = true;
  c->PeerMaxRequests = 250;
  c->callbacks = &cl.config->Callbacks_;
  c->peerRequestDataAllocLimiter->Max = cl.config->MaxAllocPeerRequestDataPerConn;
  if (c->RemoteAddr) {
    // A remote address that does not resolve to an IP and port leaves bannableAddr unset and does
    // not fail the connection.
    if (const auto a = addrPortFromPeerRemoteAddr(*c->RemoteAddr)) c->bannableAddr = a->ip;
  }
  c->logger = cl.logger.WithDefaultLevel(log::Level::Warning)
                  .WithContextText(ostrim::Sprintf("%s %p", PeerConn::goTypeName(), static_cast<const void*>(c.get())));
  // The counting stream must exist before the limiter that wraps it. With a limiter, reads go
  // through it and then the counter, while writes go straight to the counter and are not limited
  // here.
  c->counted = std::make_unique<countedStream>(*nc, *c);
  c->r = c->counted.get();
  c->w = c->counted.get();
  if (cl.config->DownloadRateLimiter) {
    c->rateLimited = std::make_unique<rateLimitedReader>(cl.config->DownloadRateLimiter, *c->counted);
    c->r = c->rateLimited.get();
  }
  c->logger.Levelf(log::Level::Debug, "inited with remoteAddr %v network %v outgoing %t",
                   c->RemoteAddr ? c->RemoteAddr->String() : "", c->Network, c->outgoing);
  // Callbacks run last, when the reader, writer and logger are in place. No torrent has been
  // attached by this function, so t must not be relied on in them.
  for (const auto& f : cl.config->Callbacks_.NewPeer) f(c.get());
  return c;
}

PeerConn::~PeerConn() = default;

std::string PeerConn::peerClientName() const {
  // The name changes when an extended handshake is read, so it has its own mutex and is returned
  // as a copy.
  std::lock_guard lock(clientNameMu_);
  return peerClientName_;
}

std::string PeerConn::String() const {
  return ostrim::Sprintf("%s %p [id=%s, exts=%v, v=%q]", goTypeName(), static_cast<const void*>(this),
                         peerIDText(PeerID), PeerExtensionBytes.String(), peerClientName());
}

bool PeerConn::fastEnabled() const {
  // Both sides must offer the extension, and without a torrent the answer is false because the
  // client's settings are reached through t.
  return PeerExtensionBytes.SupportsFast() && t && t->cl->config->Extensions.SupportsFast();
}

bool PeerConn::extendedEnabled() const {
  return PeerExtensionBytes.SupportsExtended() && t && t->cl->config->Extensions.SupportsExtended();
}

bool PeerConn::supportsExtension(std::string_view name) const {
  return PeerExtensionIDs && PeerExtensionIDs->contains(std::string(name));
}

bool PeerConn::isUtp() const { return parseNetworkString(Network).Udp; }

std::string PeerConn::connectionFlags() const {
  std::string out;
  // "E" marks an RC4 stream and "e" an encrypted header alone. A UDP peer with just the header
  // encrypted gives "e", then Discovery, then "U".
  if (cryptoMethod == mse::CryptoMethodRC4) {
    out += "E";
  } else if (headerEncrypted) {
    out += "e";
  }
  out += Discovery;
  if (isUtp()) out += "U";
  return out;
}

std::vector<std::string> PeerConn::peerImplStatusLines() const {
  std::string exts = "map[";
  if (PeerExtensionIDs) {
    bool first = true;
    for (const auto& [name, num] : *PeerExtensionIDs) {
      if (!first) exts += " ";
      first = false;
      exts += ostrim::Sprintf("%s:%v", name, num);
    }
  }
  exts += "]";
  return {connString, "peer id: " + peerIDText(PeerID), "extensions: " + PeerExtensionBytes.String(),
          "ltep extensions: " + exts, "pex: " + pexStatus()};
}

// The second value tells whether the first is known. Before the info, a peer that did not send
// HaveAll gives {false, false}.
std::pair<bool, bool> PeerConn::peerHasAllPieces() const {
  if (peerSentHaveAll) return {true, true};
  if (!t || !t->haveInfo()) return {false, false};
  // Indexes announced before the info was known may lie beyond the last piece; only those below
  // the count say anything.
  const int n = t->numPieces();
  // Rank counts the held indexes up to and including n - 1. With 10 pieces and indexes 0 to 9 and
  // 12 held, Rank(9) is 10, so the stray 12 does no harm. The test for 0 keeps n - 1 from
  // wrapping.
  const auto held = n == 0 ? 0 : _peerPieces.Rank(static_cast<std::uint32_t>(n - 1));
  return {held == static_cast<std::uint64_t>(n), true};
}

void PeerConn::onGotInfo(const metainfo::Info& info) { setNumPieces(info.NumPieces()); }

void PeerConn::setNumPieces(int n) {
  trimToPieceCount(n);
  t->maybeDropMutuallyCompletePeer(this);
}

void PeerConn::trimToPieceCount(int n) {
  const auto from = static_cast<std::uint64_t>(std::max(n, 0));
  // The end is 2^32, one past the largest 32-bit index, so it has to be a 64-bit value.
  _peerPieces.RemoveRange(from, std::uint64_t{1} << 32);
  peerAllowedFast.RemoveRange(from, std::uint64_t{1} << 32);
}

bool PeerConn::useful() const {
  if (closed.isSet() || !t) return false;
  // Without the info no piece can be wanted yet, so the peer's worth lies in whether it can supply
  // metadata.
  if (!t->haveInfo()) return supportsExtension(pp::ExtensionNameMetadata);
  if (t->seeding() && peerInterested) return true;
  return peerHasWantedPieces();
}

bool PeerConn::exchangedData() const {
  return _stats.ChunksRead.Int64() + _stats.ChunksWritten.Int64() + _stats.MetadataChunksRead.Int64() > 0;
}

bool PeerConn::remoteRejectsCancels() const {
  if (!fastEnabled()) return false;
  // Ids of the form -TRxxxx- are judged by their first version character: "-TR2940-" gives false
  // and "-TR4000-" gives true. Other peers with the fast extension are taken to answer a cancel
  // with a reject.
  if (PeerID[0] == '-' && PeerID[1] == 'T' && PeerID[2] == 'R' && PeerID[7] == '-') return PeerID[3] >= '4';
  return true;
}

bool PeerConn::isPreferredDirection() const {
  // The connection dialed by the side with the greater id is preferred. The other end sees both
  // the ids and the direction reversed, so the two ends agree on which of two duplicate
  // connections to keep.
  return (std::lexicographical_compare(PeerID.begin(), PeerID.end(), t->cl->peerID.begin(), t->cl->peerID.end())) ==
         outgoing;
}

bool PeerConn::ipv6() const {
  const auto ip = remoteIp();
  return ip && ip->is_v6() && !net::To4(*ip);
}

bool PeerConn::hasPreferredNetworkOver(const PeerConn& r) const {
  const bool ld = isPreferredDirection(), rd = r.isPreferredDirection();
  // The first difference decides: preferred direction, then non-UDP over UDP, then IPv6 over IPv4.
  // On a full tie neither connection is preferred over the other.
  if (ld != rd) return ld;
  const bool lu = isUtp(), ru = r.isUtp();
  if (lu != ru) return ru;
  const bool l6 = ipv6(), r6 = r.ipv6();
  if (l6 != r6) return l6;
  return false;
}

void PeerConn::ban() {
  if (const auto ip = remoteIp()) t->cl->banPeerIP(*ip);
}

// shared_from_this needs the object to be owned by a shared_ptr, as newConnection arranges.
void PeerConn::drop() { t->dropConnection(shared_from_this()); }

void PeerConn::onClose() {
  pex.Close();
  tickleWriter();
  // Wakes the read loop and any socket write; the descriptor is released once nobody uses it. A
  // reset rather than an orderly end: nothing still unsent is worth the peer's wait.
  if (conn) (void)conn->Abort();
  if (callbacks && callbacks->PeerConnClosed) callbacks->PeerConnClosed(this);
}

// Queues our opening messages in order: the extended handshake, one statement of the pieces we
// have, then the DHT port. It needs t to be set and should run before any have(), because
// postBitfield stops the program if sentHaves is not empty.
void PeerConn::sendInitialMessages() {
  const auto& cfg = *t->cl->config;
  if (PeerExtensionBytes.SupportsExtended() && cfg.Extensions.SupportsExtended()) {
    pp::ExtendedHandshakeMessage m;
    // The peer will put these numbers on the messages it sends us, so they must match the cases 1,
    // 2 and 3 in onReadExtendedMsg.
    m.M = {{pp::ExtensionNameMetadata, 1}, {pp::ExtensionNameHolepunch, 3}};
    if (!cfg.DisablePEX) m.M[pp::ExtensionNamePex] = 2;
    m.V = cfg.ExtendedHandshakeClientVersion;
    m.Reqq = localClientReqq;
    m.Encryption = cfg.HeaderObfuscationPolicy_.Preferred || !cfg.HeaderObfuscationPolicy_.RequirePreferred;
    m.MetadataSize = t->haveInfo() ? static_cast<std::int64_t>(t->metadataBytes.size()) : 0;
    m.Port = t->cl->LocalPort();
    if (const auto ip = remoteIp()) {
      const auto b = net::ipBytes(*ip);
      m.YourIp.assign(b.begin(), b.end());
    }
    if (cfg.PublicIp4) {
      if (const auto v4 = net::To4(*cfg.PublicIp4)) {
        const auto b = v4->to_bytes();
        m.Ipv4.assign(b.begin(), b.end());
      }
    }
    if (cfg.PublicIp6) {
      const auto b = net::To16(*cfg.PublicIp6).to_bytes();
      m.Ipv6.assign(b.begin(), b.end());
    }
    pp::Message msg;
    msg.Type = pp::MessageType::Extended;
    msg.ExtendedID = pp::HandshakeExtendedID;
    msg.ExtendedPayload = bencode::MustMarshal(m);
    write(msg);
  }
  const auto sendBitfield = [&] { postBitfield(); };
  if (PeerExtensionBytes.SupportsFast() && cfg.Extensions.SupportsFast()) {
    pp::Message msg;
    if (t->haveInfo() && t->haveAllPieces()) {
      msg.Type = pp::MessageType::HaveAll;
      write(msg);
      // Recording the pieces as announced makes later have() calls for them do nothing.
      for (int i = 0; i < t->numPieces(); ++i) sentHaves.Add(static_cast<std::uint32_t>(i));
    } else if (!t->haveInfo() || t->numPiecesCompleted() == 0) {
      msg.Type = pp::MessageType::HaveNone;
      write(msg);
      sentHaves.Clear();
    } else {
      sendBitfield();
    }
  } else {
    // Without the fast extension there is no HaveNone, so a client with no pieces sends nothing
    // here.
    sendBitfield();
  }
  if (PeerExtensionBytes.SupportsDHT() && cfg.Extensions.SupportsDHT() && !t->cl->dhtServers.empty()) {
    pp::Message msg;
    msg.Type = pp::MessageType::Port;
    msg.Port = static_cast<std::uint16_t>(t->cl->dhtPort());
    write(msg);
  }
}

void PeerConn::postBitfield() {
  if (!sentHaves.IsEmpty()) ostrim::fatal("bitfield must be first have-related message sent");
  if (!t->haveInfo() || t->numPiecesCompleted() == 0) return;
  pp::Message msg;
  msg.Type = pp::MessageType::Bitfield;
  msg.Bitfield = t->bitfield();
  write(msg);
  // A copy is kept, so pieces completed later are still missing from sentHaves and get their own
  // Have message.
  sentHaves = t->_completedPieces.Clone();
}

void PeerConn::have(int i) {
  if (sentHaves.Contains(static_cast<std::uint32_t>(i))) return;
  pp::Message msg;
  msg.Type = pp::MessageType::Have;
  msg.Index = static_cast<std::uint32_t>(i);
  write(msg);
  sentHaves.Add(static_cast<std::uint32_t>(i));
}

// Records one announced piece, updates its availability in the torrent and refreshes our requests
// if we want it. An index beyond a known piece count is an error, which ends the read loop.
Error PeerConn::peerSentHave(std::uint32_t i) {
  static const Error invalid = ostrim::NewError("invalid piece");
  if (t->haveInfo() && static_cast<std::int64_t>(i) >= t->numPieces()) return invalid;
  // Returning on a repeat keeps the same peer from being counted twice in the piece's
  // availability.
  if (peerHasPiece(static_cast<int>(i))) return nullptr;
  // Before the info, a Have of any index is believed; setNumPieces trims it later. The bitmap
  // holds it in 32 bits either way.
  raisePeerMinPieces(static_cast<int>(std::min<std::uint32_t>(i, 0x7ffffffe)) + 1);
  t->incPieceAvailability(static_cast<int>(i));
  _peerPieces.Add(i);
  if (t->_pendingPieces.Contains(i)) updateRequests("have");
  t->maybeDropMutuallyCompletePeer(this);
  return nullptr;
}

// Replaces what we know of the peer's pieces with the bitfield. It works out which pieces change
// and flips just those, so the torrent's availability counts stay in step. A full bitfield is
// handled like HaveAll.
Error PeerConn::peerSentBitfield(const std::vector<bool>& bitsIn) {
  if (bitsIn.size() % 8 != 0) ostrim::fatal("expected bitfield length divisible by 8");
  // Spare bits of the last byte are ignored, but a bitfield of another byte length than the
  // torrent's pieces need says the peer is talking about some other torrent.
  if (t->haveInfo() && bitsIn.size() / 8 != (static_cast<std::size_t>(t->numPieces()) + 7) / 8) {
    // Ten pieces need (10 + 7) / 8 = 2 bytes, so a bitfield of 1 or 3 bytes ends here.
    return ostrim::Errorf("bitfield of %d bytes for %d pieces", bitsIn.size() / 8, t->numPieces());
  }
  // At most 7 bits of the last byte are spare, so 16 bits show that the torrent has at least 9
  // pieces.
  raisePeerMinPieces(static_cast<int>(bitsIn.size()) - 7);
  std::size_t n = bitsIn.size();
  if (t->haveInfo()) n = std::min(n, static_cast<std::size_t>(t->numPieces()));
  pieceIndexBitmap b;
  for (std::size_t i = 0; i < n; ++i) {
    if (bitsIn[i]) b.Add(static_cast<std::uint32_t>(i));
  }
  if (t->haveInfo() && static_cast<int>(b.GetCardinality()) == t->numPieces()) {
    onPeerHasAllPieces();
    return nullptr;
  }
  std::uint32_t maxIndex = 0;
  // Indexes come in ascending order, so the last one seen is the highest. If bit 14 is set, there
  // are at least 15 pieces.
  b.Iterate([&](std::uint32_t i) {
    maxIndex = i;
    return true;
  });
  if (!b.IsEmpty()) raisePeerMinPieces(static_cast<int>(maxIndex) + 1);
  if (peerSentHaveAll) {
    // A peer with all pieces is counted through this set and holds no individual bits. Once it is
    // taken out, b itself is the list of changes, since each of its pieces is new to _peerPieces.
    if (t->connsWithAllPieces.erase(this) == 0) ostrim::fatal("peer with all pieces missing from torrent's set");
    if (!_peerPieces.IsEmpty()) ostrim::fatal("if peer has all, we expect no individual peer pieces to be set");
  } else {
    // B becomes the pieces that change.
    pieceIndexBitmap changed;
    b.Iterate([&](std::uint32_t i) {
      if (!_peerPieces.Contains(i)) changed.Add(i);
      return true;
    });
    _peerPieces.Iterate([&](std::uint32_t i) {
      if (!b.Contains(i)) changed.Add(i);
      return true;
    });
    b = std::move(changed);
  }
  peerSentHaveAll = false;
  bool gainedPending = false;
  // Each index in b now flips. If the peer held 0, 1 and 2 and the bitfield says 1, 2 and 3, then
  // b is 0 and 3: piece 0 is removed and its count lowered, piece 3 is added and its count raised.
  b.Iterate([&](std::uint32_t i) {
    if (_peerPieces.Contains(i)) {
      t->decPieceAvailability(static_cast<int>(i));
      _peerPieces.Remove(i);
    } else {
      t->incPieceAvailability(static_cast<int>(i));
      _peerPieces.Add(i);
      gainedPending = gainedPending || t->_pendingPieces.Contains(i);
    }
    return true;
  });
  // Requests are refreshed once after the loop, and just when a piece we are waiting for was
  // gained.
  if (gainedPending) updateRequests("bitfield");
  t->maybeDropMutuallyCompletePeer(this);
  return nullptr;
}

bool PeerConn::allowFast(std::uint32_t i) {
  // Only real pieces are kept; before the info is known the set has a small cap instead, and is
  // trimmed to the piece count when the info arrives.
  if (t->haveInfo() ? static_cast<std::int64_t>(i) >= t->numPieces()
                    : peerAllowedFast.GetCardinality() >= maxAllowedFastBeforeInfo) {
    return false;
  }
  // The result is true just for an index not yet in the set, so a repeated message does not
  // trigger another request update.
  return peerAllowedFast.CheckedAdd(i);
}

// Moves the peer from per-piece counting to connsWithAllPieces. The individual counts are given
// back before _peerPieces is cleared, or the peer would be counted twice. peerSentBitfield relies
// on the bitmap being empty while peerSentHaveAll is set.
void PeerConn::onPeerHasAllPieces() {
  if (t->haveInfo()) {
    _peerPieces.Iterate([&](std::uint32_t i) {
      t->decPieceAvailability(static_cast<int>(i));
      return true;
    });
  }
  t->connsWithAllPieces.insert(this);
  peerSentHaveAll = true;
  _peerPieces.Clear();
  if (!t->_pendingPieces.IsEmpty()) updateRequests("Peer.onPeerHasAllPieces");
  t->maybeDropMutuallyCompletePeer(this);
}

Error PeerConn::peerSentHaveNone() {
  // Availability is given back first, while _peerPieces and peerSentHaveAll still describe what
  // the peer had.
  t->decPeerPieceAvailability(this);
  _peerPieces.Clear();
  peerSentHaveAll = false;
  t->maybeDropMutuallyCompletePeer(this);
  return nullptr;
}

// Handles an extended message by the number we assigned in sendInitialMessages. Failures are
// collected in err rather than returned at once, so that the check by peer id at the end sees
// them.
Error PeerConn::onReadExtendedMsg(pp::ExtensionNumber id, std::span<const std::uint8_t> payload) {
  Error err;
  switch (id) {
    case pp::HandshakeExtendedID: {
      pp::ExtendedHandshakeMessage m;
      if (Error e = bencode::Unmarshal(payload, &m)) {
        logger.Printf("error parsing extended handshake message %q: %s",
                      std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()), e);
        err = ostrim::Errorf("unmarshalling extended handshake payload: %w", e);
        break;
      }
      if (callbacks && callbacks->ReadExtendedHandshake) callbacks->ReadExtendedHandshake(this, &m);
      // Zero leaves the current limit alone; other values are held within 1 to 1048576, so a
      // negative one becomes 1.
      if (m.Reqq != 0) PeerMaxRequests = static_cast<int>(std::clamp<std::int64_t>(m.Reqq, 1, 1 << 20));
      {
        std::lock_guard lock(clientNameMu_);
        peerClientName_ = m.V;
      }
      // A repeated handshake updates the names it lists and keeps the ones it leaves out.
      if (!PeerExtensionIDs) PeerExtensionIDs.emplace();
      PeerListenPort = static_cast<int>(m.Port & 0xffff);
      PeerPrefersEncryption = m.Encryption;
      for (const auto& [name, num] : m.M) {
        // Names are the peer's to choose; only the ones we know are kept, so a peer cannot grow
        // the map or the counters without bound.
        if (name != pp::ExtensionNameMetadata && name != pp::ExtensionNamePex && name != pp::ExtensionNameHolepunch) {
          continue;
        }
        // Tested before the assignment below, so a name counts once per connection however many
        // handshakes arrive.
        if (!PeerExtensionIDs->contains(name)) {
          peersSupportingExtension().Add(quoted(name), 1);
        }
        (*PeerExtensionIDs)[name] = num;
      }
      if (m.MetadataSize != 0) {
        metadataSizeAnnounced = m.MetadataSize;
        // A refused size leaves the switch, so neither metadata requests nor peer exchange are
        // started by this handshake. The ids stored above stay.
        if (Error e = t->setMetadataSize(m.MetadataSize)) {
          err = ostrim::Errorf("setting metadata size to %d: %w", m.MetadataSize, e);
          break;
        }
      }
      requestPendingMetadata();
      // A repeated handshake neither lists the connection twice nor starts its messages over.
      if (!pex.Listed) t->pexAdd(*this);
      if (!pex.IsEnabled()) initPex();
      break;
    }
    case 1:
      if (Error e = t->cl->gotMetadataExtensionMsg(payload, *t, *this)) {
        err = ostrim::Errorf("handling metadata extension message: %w", e);
      }
      break;
    case 2:
      // Peer exchange messages are dropped without an error until a handshake has enabled pex.
      if (!pex.IsEnabled()) break;
      if (Error e = pex.Recv(payload)) err = ostrim::Errorf("receiving pex message: %w", e);
      break;
    case 3: {
      pp::ut_holepunch::Msg m;
      if (Error e = m.UnmarshalBinary(payload)) {
        err = ostrim::Errorf("unmarshalling ut_holepunch message: %w", e);
        break;
      }
      err = t->handleReceivedUtHolepunchMsg(m, *this);
      break;
    }
    default:
      err = ostrim::Errorf("unexpected extended message ID: %v", id);
  }
  if (err) {
    const std::string_view id8(reinterpret_cast<const char*>(PeerID.data()), 8);
    // For these two id prefixes a bad extended message is forgiven; for other peers the error ends
    // the connection's read loop.
    if (id8 == "-SD0100-" || id8 == "-XL0012-") return nullptr;
  }
  return err;
}

// Reads and handles messages until the connection or torrent closes, which returns null, or until
// something fails, which returns the error. The caller must hold the client lock: it is released
// around the wait and held again while a message is handled.
Error PeerConn::mainReadLoop() {
  io::BufferedReader buffered(*r, 1 << 17);
  pp::Decoder decoder{&buffered, &t->chunkPool,
                      static_cast<pp::Integer>(4 * std::max<std::uint32_t>(t->chunkSize, defaultChunkSize))};
  Error result;
  for (;;) {
    pp::Message msg;
    Error err;
    {
      // Other threads may change the torrent and this connection while the lock is released, so
      // nothing read from them before this block may be taken as still true after it.
      ScopedClientUnlock unlocked(t->cl->_mu);
      // A peer that does not take what it asks for is not read until the writer has taken the
      // backlog: what it can make us hold stays bounded. One that takes nothing at all for as long
      // as we would wait for a message of its own fails.
      if (messageWriter.buffered() >= writeBacklogLimit &&
          !messageWriter.waitBufferedBelow(writeBacklogLimit, Clock::now() + peerReadTimeout)) {
        err = ostrim::Errorf("write backlog of %d bytes not taken in %ds", messageWriter.buffered(),
                             std::chrono::duration_cast<std::chrono::seconds>(peerReadTimeout).count());
      } else {
        err = decoder.Decode(msg);
      }
    }
    if (!err && callbacks && callbacks->ReadMessage) callbacks->ReadMessage(this, &msg);
    // This comes before the error check, so a read that failed because we closed the connection
    // ourselves ends the loop without an error. A message decoded meanwhile is dropped.
    if (t->closed.isSet() || closed.isSet()) break;
    if (err) {
      result = err;
      break;
    }
    // Keepalives count as received messages too, so the time is set before they are skipped.
    lastMessageReceived = Clock::now();
    if (msg.Keepalive) {
      receivedKeepalives().Add(1);
      continue;
    }
    messageTypesReceived().Add(pp::String(msg.Type), 1);
    if (pp::FastExtension(msg.Type) && !fastEnabled()) {
      torrentVars().Add("fast messages received when extension is disabled", 1);
      result = ostrim::Errorf("received fast extension message (type=%v) but extension is disabled", msg.Type);
      break;
    }
    switch (msg.Type) {
      case pp::MessageType::Choke:
        if (peerChoking) break;
        // Without the fast extension a choke silently discards our outstanding requests. With it
        // the peer rejects them one by one, so they stay until then.
        if (!fastEnabled()) deleteAllRequests("choked by non-fast PeerConn");
        peerChoking = true;
        updateExpectingChunks();
        break;
      case pp::MessageType::Unchoke: {
        if (!peerChoking) {
          logger.Levelf(log::Level::Debug, "peer id %q, ext v %q: received unchoke when already unchoked",
                        std::string_view(reinterpret_cast<const char*>(PeerID.data()), PeerID.size()),
                        peerClientName());
          break;
        }
        peerChoking = false;
        int preserved = 0;
        Requests.Iterate([&](RequestIndex ri) {
          // Dividing a request index by the chunks per piece gives its piece: with 16 chunks,
          // request 35 belongs to piece 2. Requests for allowed-fast pieces are left out, as those
          // may be served during a choke. The max avoids a division by zero.
          if (!peerAllowedFast.Contains(ri / std::max<RequestIndex>(1, t->chunksPerRegularPiece()))) ++preserved;
          return true;
        });
        if (preserved != 0) {
          logger.Levelf(log::Level::Debug, "%v requests were preserved while being choked (fast=%v)", preserved,
                        fastEnabled());
          torrentVars().Add("requestsPreservedThroughChoking", preserved);
        }
        if (!t->_pendingPieces.IsEmpty()) updateRequests("unchoked");
        updateExpectingChunks();
        break;
      }
      case pp::MessageType::Interested:
        peerInterested = true;
        tickleWriter();
        break;
      case pp::MessageType::NotInterested:
        peerInterested = false;
        break;
      case pp::MessageType::Have:
        err = peerSentHave(msg.Index);
        break;
      case pp::MessageType::Bitfield:
        err = peerSentBitfield(msg.Bitfield);
        break;
      case pp::MessageType::Request: {
        const types::Request req(msg.Index, types::ChunkSpec{msg.Begin, msg.Length});
        if (Error e = onReadRequest(req)) err = ostrim::Errorf("on reading request %v: %w", requestString(req), e);
        break;
      }
      case pp::MessageType::Piece:
        // The bytes are counted before receiveChunk runs, so a chunk that it refuses still shows
        // in the statistics.
        allStats([&](ConnStats& s) { s.receivedChunk(static_cast<std::int64_t>(msg.Piece.size())); });
        if (Error e = receiveChunk(msg)) err = ostrim::Errorf("receiving chunk: %w", e);
        // Every block buffer came from the pool with the chunk size as capacity, the shorter last
        // chunk's too, so each goes back.
        if (msg.Piece.capacity() >= t->chunkSize) {
          // The buffer is moved away here even when receiveChunk failed, so msg.Piece must not be
          // read after this.
          t->chunkPool.Put(std::make_unique<std::vector<std::uint8_t>>(std::move(msg.Piece)));
        }
        break;
      case pp::MessageType::Cancel:
        onPeerSentCancel(types::Request(msg.Index, types::ChunkSpec{msg.Begin, msg.Length}));
        break;
      case pp::MessageType::Port:
        // DHT pings are the DHT's; without servers there is nobody to ping.
        break;
      case pp::MessageType::Suggest:
        torrentVars().Add("suggests received", 1);
        t->logger.Levelf(log::Level::Debug, "peer suggested piece %d", msg.Index);
        // The suggested index is not stored; the message merely prompts a new look at our
        // requests.
        updateRequests("suggested");
        break;
      case pp::MessageType::HaveAll:
        onPeerHasAllPieces();
        break;
      case pp::MessageType::HaveNone:
        err = peerSentHaveNone();
        break;
      case pp::MessageType::Reject: {
        const types::Request req(msg.Index, types::ChunkSpec{msg.Begin, msg.Length});
        bool ok = false;
        // A request index cannot be worked out without the info, so a reject that arrives before
        // it counts as invalid and ends the loop.
        if (t->haveInfo() && static_cast<int>(req.Index) < t->numPieces()) {
          ok = remoteRejectedRequest(t->requestIndexFromRequest(chunkRequest{req.Index, req.Begin, req.Length}));
        }
        if (!ok) {
          logger.Levelf(log::Level::Debug, "received invalid reject for request %v", requestString(req));
          err = ostrim::Errorf("received invalid reject for request %v", requestString(req));
        }
        break;
      }
      case pp::MessageType::AllowedFast:
        torrentVars().Add("allowed fasts received", 1);
        t->logger.Levelf(log::Level::Debug, "peer allowed fast: %d", msg.Index);
        if (allowFast(msg.Index)) updateRequests("PeerConn.mainReadLoop allowed fast");
        break;
      case pp::MessageType::Extended:
        err = onReadExtendedMsg(msg.ExtendedID, msg.ExtendedPayload);
        break;
      default:
        err = ostrim::Errorf("received unknown message type: %#v", msg.Type);
    }
    if (err) {
      // An error from any handler above ends the loop and so reaches the caller.
      result = err;
      break;
    }
  }
  torrentVars().Add(result ? "connection.mainReadLoop returned with error"
                           : "connection.mainReadLoop returned with no error",
                    1);
  return result;
}

}  // namespace torrent
