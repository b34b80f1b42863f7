// Metadata exchange (ut_metadata): learning the size of the info dictionary from peers, fetching
// it in 16 KiB pieces, answering peers' requests for it, and installing it once its SHA-1 is the
// info hash. The client lock is held throughout.
//
// The pieces come from one connection at a time (the metadata source). A peer can lie about the
// size or send bytes that do not hash to the info hash, and when every piece of a failed
// attempt came from one peer, that peer is the liar: it is dropped and the next connection that
// offers the metadata starts over with the size it announced.

#include <algorithm>
#include <random>

#include "base/format.h"
#include "torrent/bencode/bencode.h"
#include "torrent/client.h"
#include "torrent/log/error_level.h"
#include "torrent/peer_conn.h"

namespace torrent {

namespace {

constexpr std::int64_t metadataPieceSize = pp::MetadataPieceSize;
constexpr std::int64_t maxMetadataSize = 16 << 20;

// Sets up an empty buffer and one flag per piece, discarding earlier progress. The count rounds
// up: 40000 bytes need (40000 + 16383) / 16384 = 3 pieces. Waiters on the client's event are woken
// because the state changed.
void allocateMetadata(Torrent& t, std::int64_t size) {
  t.metadataBytes.assign(static_cast<std::size_t>(size), 0);
  t.metadataCompletedChunks.emplace(static_cast<std::size_t>((size + metadataPieceSize - 1) / metadataPieceSize),
                                    false);
  t.cl->event.notify_all();
}

// A closed source counts as none, so another connection can take over before metadataSourceGone
// runs. The returned pointer keeps nothing alive: use it only while the connection is owned
// elsewhere.
PeerConn* liveSource(const Torrent& t) {
  auto s = t.metadataSource.lock();
  if (!s || s->closed.isSet()) return nullptr;
  return s.get();
}

}  // namespace

int Torrent::metadataPieceCount() const {
  return static_cast<int>((static_cast<std::int64_t>(metadataBytes.size()) + metadataPieceSize - 1) /
                          metadataPieceSize);
}

// Takes a size only while no info is held and no live source is fetching, then lets the
// connections compete for the source role.
Error Torrent::setMetadataSize(std::int64_t size) {
  if (haveInfo()) return nullptr;
  // Refused before anything is allocated for it.
  if (static_cast<std::uint64_t>(size) > static_cast<std::uint64_t>(maxMetadataSize)) {
    return log::WithLevel(log::Level::Warning, ostrim::NewError("bad size"));
  }
  // An unchanged size must not reach allocateMetadata, which would throw away the pieces already
  // received.
  if (static_cast<std::size_t>(size) == metadataBytes.size()) return nullptr;
  // While a source is fetching, another peer's different size waits until that peer is the source.
  if (liveSource(*this)) return nullptr;
  allocateMetadata(*this, size);
  // The first connection able to serve becomes the source; the calls after it return at the source
  // check in requestPendingMetadata.
  for (const auto& c : conns) c->requestPendingMetadata();
  return nullptr;
}

// Hands the source role to another connection. It first tries those that have not refused, then
// those that have, and c is skipped in both passes, so with no other peer the role stays empty.
void Torrent::metadataSourceGone(const PeerConn* c) {
  if (haveInfo()) return;
  const auto s = metadataSource.lock();
  // Losing a connection that was not the source changes nothing while the real source still
  // exists.
  if (s && s.get() != c) return;
  // The role must be free before the loop, since requestPendingMetadata claims it only when there
  // is no live source.
  metadataSource.reset();
  for (const auto& other : conns) {
    if (other.get() == c || other->closed.isSet() || other->metadataRejected) continue;
    other->requestPendingMetadata();
    // A set source means that other took the role; otherwise it had no extension or no size to
    // offer, and the next one is tried.
    if (metadataSource.lock()) return;
  }
  // Only peers that refused us are left: they get another chance.
  for (const auto& other : conns) {
    if (other.get() == c || other->closed.isSet()) continue;
    other->metadataRejected = false;
    other->requestPendingMetadata();
    if (metadataSource.lock()) return;
  }
}

// Claims the source role if it is free, then asks this peer for the pieces that are neither held
// nor already requested. It can be called repeatedly, because outstanding requests are not sent
// again.
void PeerConn::requestPendingMetadata() {
  if (t->haveInfo() || !PeerExtensionIDs) return;
  const auto ext = PeerExtensionIDs->find(std::string(pp::ExtensionNameMetadata));
  // In the extension protocol an id of 0 means the peer has switched the extension off.
  if (ext == PeerExtensionIDs->end() || ext->second == 0) return;
  if (PeerConn* s = liveSource(*t); s && s != this) return;
  if (!liveSource(*t)) {
    // With no announced size and no buffer there is no piece count to request from, so the role is
    // left for another peer.
    if (metadataSizeAnnounced == 0 && t->metadataBytes.empty()) return;
    t->metadataSource = std::static_pointer_cast<PeerConn>(shared_from_this());
    // The new source's size wins over the current buffer. The old request flags go with it, since
    // their indexes belong to the former piece layout.
    if (metadataSizeAnnounced != 0 && static_cast<std::size_t>(metadataSizeAnnounced) != t->metadataBytes.size()) {
      allocateMetadata(*t, metadataSizeAnnounced);
      metadataRequests.clear();
    }
  }
  std::vector<int> pending;
  // allocateMetadata sets the buffer and the flags together, so the size checks above are what
  // make this dereference valid.
  const auto& have = *t->metadataCompletedChunks;
  // With three pieces, piece 0 held and piece 1 requested, only piece 2 is pending. An index past
  // the end of metadataRequests counts as not requested.
  for (int i = 0; i < t->metadataPieceCount(); ++i) {
    if (have[static_cast<std::size_t>(i)]) continue;
    if (static_cast<std::size_t>(i) < metadataRequests.size() && metadataRequests[static_cast<std::size_t>(i)])
      continue;
    pending.push_back(i);
  }
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::shuffle(pending.begin(), pending.end(), rng);
  for (int i : pending) requestMetadataPiece(i);
  if (!pending.empty()) watchMetadataSource();
}

// Keeps checking the source for as long as it delivers. The callback first confirms that this
// connection still has the role, because the role may have moved or the info may have arrived in
// the meantime.
void PeerConn::watchMetadataSource() {
  afterRequestTimeout(metadataTimerArmed, [](PeerConn& c, Torrent& t, Clock::time_point stamp) {
    if (t.haveInfo() || liveSource(t) != &c) return;
    // A useful chunk at or after stamp counts as progress, and the watch starts again.
    if (c.lastUsefulChunkReceived >= stamp) {
      c.watchMetadataSource();
      return;
    }
    // A source that sends nothing is passed over like one that refuses; it may be asked again
    // once the others have had their turn.
    c.logger.Levelf(log::Level::Debug, "metadata source silent for %.1fs",
                    std::chrono::duration<double>(t.cl->config->RequestTimeout).count());
    c.metadataRejected = true;
    // Without this, a later turn as source would skip these pieces as already requested. It also
    // means that late data for them is refused as unexpected.
    c.metadataRequests.clear();
    t.metadataSourceGone(&c);
  });
}

// Sends one request and records it in metadataRequests. That flag prevents a second request and
// later lets gotMetadataExtensionMsg accept the answer.
void PeerConn::requestMetadataPiece(int index) {
  if (!PeerExtensionIDs) return;
  const auto ext = PeerExtensionIDs->find(std::string(pp::ExtensionNameMetadata));
  if (ext == PeerExtensionIDs->end() || ext->second == 0) return;
  const auto i = static_cast<std::size_t>(index);
  if (i < metadataRequests.size() && metadataRequests[i]) return;
  logger.Levelf(log::Level::Debug, "requesting metadata piece %d", index);
  pp::Message m;
  m.Type = pp::MessageType::Extended;
  // Messages carry the number the peer chose for the extension, not one of ours.
  m.ExtendedID = ext->second;
  m.ExtendedPayload =
      bencode::MustMarshal(pp::ExtendedMetadataRequestMsg{index, 0, pp::RequestMetadataExtensionMsgType});
  write(m);
  // The flags grow on demand: index 5 on an empty vector makes it six long, with the first five
  // false.
  if (metadataRequests.size() <= i) metadataRequests.resize(i + 1, false);
  metadataRequests[i] = true;
}

// Builds a data or reject message: a bencoded dictionary with the piece data placed directly after
// it. A reject passes no data.
pp::Message Torrent::newMetadataExtensionMessage(const PeerConn& c, std::int64_t msgType, std::int64_t piece,
                                                 std::span<const std::uint8_t> data) const {
  pp::Message m;
  m.Type = pp::MessageType::Extended;
  if (c.PeerExtensionIDs) {
    const auto it = c.PeerExtensionIDs->find(std::string(pp::ExtensionNameMetadata));
    if (it != c.PeerExtensionIDs->end()) m.ExtendedID = it->second;
  }
  m.ExtendedPayload = bencode::MustMarshal(
      pp::ExtendedMetadataRequestMsg{piece, static_cast<std::int64_t>(metadataBytes.size()), msgType});
  m.ExtendedPayload.insert(m.ExtendedPayload.end(), data.begin(), data.end());
  return m;
}

// Copies one piece into the buffer and marks it done. Completion is a separate step, which the
// caller takes through maybeCompleteMetadata.
void Torrent::saveMetadataPiece(int index, std::span<const std::uint8_t> data) {
  if (haveInfo()) return;
  if (index < 0 || !metadataCompletedChunks || static_cast<std::size_t>(index) >= metadataCompletedChunks->size()) {
    logger.Printf("%s: ignoring metadata piece %d", String(), index);
    return;
  }
  const auto off = static_cast<std::size_t>(index) * static_cast<std::size_t>(metadataPieceSize);
  // The index check keeps off inside the buffer, so the subtraction can't wrap. In a 40000-byte
  // buffer piece 2 starts at 32768 and takes at most 7232 bytes; excess data is ignored.
  const std::size_t n = std::min(data.size(), metadataBytes.size() - off);
  std::copy_n(data.begin(), n, metadataBytes.begin() + static_cast<std::ptrdiff_t>(off));
  (*metadataCompletedChunks)[static_cast<std::size_t>(index)] = true;
}

// Does nothing until every flag is set, then tries to install the bytes. On failure all pieces are
// marked missing again, so the next source fetches the whole dictionary.
Error Torrent::maybeCompleteMetadata() {
  if (haveInfo() || !metadataCompletedChunks) return nullptr;
  if (std::find(metadataCompletedChunks->begin(), metadataCompletedChunks->end(), false) !=
      metadataCompletedChunks->end()) {
    return nullptr;
  }
  // Passing a copy keeps the input stable even if metadataBytes changes during the call.
  const std::vector<std::uint8_t> assembled = metadataBytes;
  if (Error err = setInfoBytesLocked(assembled)) {
    invalidateMetadata();
    return ostrim::Errorf("error setting info bytes: %s", err);
  }
  if (cl->config->Debug) logger.Printf("%s: got metadata from peers", String());
  return nullptr;
}

// The buffer keeps its size and old bytes, which later pieces overwrite; only the flags decide
// what is held. The event is replaced rather than reused, so holders of the old one are
// unaffected, and nameMu covers its swap together with info.
void Torrent::invalidateMetadata() {
  if (metadataCompletedChunks) std::fill(metadataCompletedChunks->begin(), metadataCompletedChunks->end(), false);
  std::unique_lock lock(nameMu);
  gotMetainfoC = std::make_shared<ostrim::Event>();
  info.reset();
}

// Handles one metadata message from c: answers a request, stores a piece, or moves on after a
// refusal. A returned error means the message was malformed or unexpected, or that the assembled
// metadata failed.
Error Client::gotMetadataExtensionMsg(std::span<const std::uint8_t> payload, Torrent& t, PeerConn& c) {
  pp::ExtendedMetadataRequestMsg d;
  bencode::Decoder dec(payload);
  if (Error err = dec.Decode(&d)) return ostrim::Errorf("error unmarshalling bencode: %s", err);
  const std::int64_t piece = d.Piece;
  switch (d.Type) {
    case pp::RequestMetadataExtensionMsgType: {
      bool held = false;
      if (piece >= 0) {
        if (t.haveInfo()) {
          // With the info present every piece in range can be served; before that, only those
          // whose flag is set.
          held = piece < t.metadataPieceCount();
        } else if (t.metadataCompletedChunks) {
          held = piece < static_cast<std::int64_t>(t.metadataCompletedChunks->size()) &&
                 (*t.metadataCompletedChunks)[static_cast<std::size_t>(piece)];
        }
      }
      if (held) {
        c.logger.Levelf(log::Level::Debug, "sending metadata piece %d", piece);
        const auto off = static_cast<std::size_t>(piece * metadataPieceSize);
        const std::size_t n = std::min<std::size_t>(metadataPieceSize, t.metadataBytes.size() - off);
        c.write(t.newMetadataExtensionMessage(c, pp::DataMetadataExtensionMsgType, piece,
                                              std::span(t.metadataBytes).subspan(off, n)));
      } else {
        c.write(t.newMetadataExtensionMessage(c, pp::RejectMetadataExtensionMsgType, piece, {}));
      }
      return nullptr;
    }
    case pp::DataMetadataExtensionMsgType: {
      c.allStats([](ConnStats& s) { s.MetadataChunksRead.Add(1); });
      // Data is accepted only for a piece asked of this very connection. Clearing the flag below
      // makes a second copy of the same piece unexpected.
      if (piece < 0 || piece >= static_cast<std::int64_t>(c.metadataRequests.size()) ||
          !c.metadataRequests[static_cast<std::size_t>(piece)]) {
        return ostrim::Errorf("got unexpected piece %d", piece);
      }
      c.metadataRequests[static_cast<std::size_t>(piece)] = false;
      const std::int64_t length = d.PieceSize();
      // The data fills the end of the payload: 16430 bytes with a 16384-byte piece put its start
      // at 46. A start at or past the end would mean a piece without data, and a negative one a
      // payload too short.
      const std::int64_t begin = static_cast<std::int64_t>(payload.size()) - length;
      if (begin < 0 || begin >= static_cast<std::int64_t>(payload.size())) {
        return ostrim::Errorf("data has bad offset in payload: %d", begin);
      }
      t.saveMetadataPiece(static_cast<int>(piece), payload.subspan(static_cast<std::size_t>(begin)));
      c.lastUsefulChunkReceived = Clock::now();
      if (Error err = t.maybeCompleteMetadata()) {
        t.logger.Levelf(log::Level::Warning, "error completing metadata: %v", err);
        // Every piece of the attempt came from c: c is dropped for it and the next peer starts over.
        c.metadataRequests.clear();
        t.metadataSourceGone(&c);
        return err;
      }
      return nullptr;
    }
    case pp::RejectMetadataExtensionMsgType:
      // A refusal matters only from the current source while the info is still wanted; others are
      // ignored without error.
      if (liveSource(t) == &c && !t.haveInfo()) {
        c.metadataRejected = true;
        t.metadataSourceGone(&c);
      }
      return nullptr;
    default:
      return ostrim::NewError("unknown msg_type value");
  }
}

}  // namespace torrent
