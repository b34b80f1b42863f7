// Metadata exchange and request upkeep against a peer of our own making on loopback: the size a
// peer announces is bounded before anything is allocated, metadata pieces are served, refused and
// assembled as the wire says, a failed assembly is discarded, and a request nobody answers is
// withdrawn and asked again.

#include <gtest/gtest.h>

#include <deque>

#include <thread>

#include "download_fixture.h"
#include "fd_stream.h"
#include "torrent/bencode/bencode.h"
#include "torrent/peer_protocol/decoder.h"
#include "torrent/peer_protocol/extended.h"
#include "torrent/peer_protocol/handshake.h"

namespace torrent::testing {
namespace {

using namespace std::chrono_literals;
namespace pp = peer_protocol;

constexpr pp::ExtensionNumber rawMetadataID = 7;

// A peer speaking the wire protocol by hand over plain TCP.
struct RawPeer {
  std::unique_ptr<FdStream> s;
  std::unique_ptr<io::BufferedReader> buffered;
  std::unique_ptr<pp::Decoder> decoder;
  pp::ExtensionNumber theirMetadataID = 0;

  RawPeer(std::uint16_t port, const infohash::T& ih) {
    auto dialed = DialLoopback(port);
    if (!dialed) throw std::runtime_error(dialed.error().message());
    s = std::move(*dialed);
    pp::PeerExtensionBits bits{};
    bits.SetBit(pp::ExtensionBitLtep, true);
    types::PeerID id{};
    const std::string_view text = "-RP0001-rawpeer00000";
    std::copy(text.begin(), text.end(), id.begin());
    if (auto hs = pp::Handshake(*s, ih, id, bits); !hs) throw std::runtime_error(hs.error().message());
    buffered = std::make_unique<io::BufferedReader>(*s);
    decoder = std::make_unique<pp::Decoder>(pp::Decoder{buffered.get(), nullptr, 1 << 20});
  }
  void send(const pp::Message& m) { (void)s->Write(m.MustMarshalBinary()); }
  void sendExtended(pp::ExtensionNumber id, std::vector<std::uint8_t> payload) {
    pp::Message m;
    m.Type = pp::MessageType::Extended;
    m.ExtendedID = id;
    m.ExtendedPayload = std::move(payload);
    send(m);
  }
  void sendExtendedHandshake(std::int64_t metadataSize) {
    pp::ExtendedHandshakeMessage hs;
    hs.M = {{std::string(pp::ExtensionNameMetadata), rawMetadataID}};
    hs.MetadataSize = metadataSize;
    sendExtended(0, bencode::MustMarshal(hs));
  }
  void sendMetadata(std::int64_t type, std::int64_t piece, std::int64_t totalSize, std::span<const std::uint8_t> data) {
    auto payload = bencode::MustMarshal(pp::ExtendedMetadataRequestMsg{piece, totalSize, type});
    payload.insert(payload.end(), data.begin(), data.end());
    sendExtended(theirMetadataID, payload);
  }
  // Reads until f says stop (true). False when the stream ended or timed out first; ended tells
  // which.
  bool readUntil(const std::function<bool(const pp::Message&)>& f, bool* ended = nullptr,
                 std::chrono::milliseconds timeout = 10s) {
    s->SetDeadline(std::chrono::steady_clock::now() + timeout);
    for (;;) {
      pp::Message m;
      if (ostrim::Error err = decoder->Decode(m)) {
        if (ended) *ended = err != ErrTimeout();
        return false;
      }
      if (m.Type == pp::MessageType::Extended && m.ExtendedID == 0) {
        pp::ExtendedHandshakeMessage theirs;
        if (!bencode::Unmarshal(m.ExtendedPayload, &theirs)) {
          theirMetadataID = theirs.M[std::string(pp::ExtensionNameMetadata)];
        }
      }
      if (f(m)) return true;
    }
  }
  bool closedByPeer(std::chrono::milliseconds timeout = 10s) {
    bool ended = false;
    readUntil([](const pp::Message&) { return false; }, &ended, timeout);
    return ended;
  }
  // The ut_metadata head of m, when m is one addressed to us.
  static std::optional<pp::ExtendedMetadataRequestMsg> metadataMsg(const pp::Message& m) {
    if (m.Type != pp::MessageType::Extended || m.ExtendedID != rawMetadataID) return std::nullopt;
    pp::ExtendedMetadataRequestMsg d;
    bencode::Decoder dec(m.ExtendedPayload);
    if (dec.Decode(&d)) return std::nullopt;
    return d;
  }
};

const FixtureTorrent& smallTorrent() {
  static const FixtureTorrent f = makeTorrent(patternBytes(300'000, 3), 64 << 10, {100'000, 200'000}, "small");
  return f;
}

struct MetadataView {
  std::size_t bytes = 0;
  std::vector<bool> have;
  bool info = false;
};

MetadataView metadataView(DownloadClient& dc) {
  std::lock_guard lock(dc.cl->_mu);
  return {dc.t->metadataBytes.size(), dc.t->metadataCompletedChunks.value_or(std::vector<bool>{}), dc.t->haveInfo()};
}

TEST(Metadata, AnnouncedSizeIsBoundedBeforeAllocation) {
  struct Case {
    std::int64_t size;
    bool dropped;
  };
  const Case cases[] = {{(16 << 20) + 1, true}, {-1, true}, {std::int64_t{1} << 40, true}, {16 << 20, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    auto leecher = startDownloadClient(smallTorrent(), false, true);
    RawPeer raw(leecher->port, smallTorrent().infoHash);
    raw.sendExtendedHandshake(c.size);
    if (c.dropped) {
      EXPECT_TRUE(raw.closedByPeer());
      EXPECT_EQ(metadataView(*leecher).bytes, 0u);
    } else {
      int requests = 0;
      EXPECT_TRUE(raw.readUntil([&](const pp::Message& m) {
        if (auto d = RawPeer::metadataMsg(m); d && d->Type == pp::RequestMetadataExtensionMsgType) ++requests;
        return requests == 1024;
      }));
      const auto v = metadataView(*leecher);
      EXPECT_EQ(v.bytes, static_cast<std::size_t>(c.size));
      EXPECT_EQ(v.have.size(), 1024u);
    }
  }
}

TEST(Metadata, PiecesAreRequestedRefusedAndAssembled) {
  auto leecher = startDownloadClient(smallTorrent(), false, true);
  RawPeer raw(leecher->port, smallTorrent().infoHash);
  raw.sendExtendedHandshake(40000);
  std::set<std::int64_t> requested;
  ASSERT_TRUE(raw.readUntil([&](const pp::Message& m) {
    if (auto d = RawPeer::metadataMsg(m); d && d->Type == pp::RequestMetadataExtensionMsgType)
      requested.insert(d->Piece);
    return requested.size() == 3;
  }));
  EXPECT_EQ(requested, (std::set<std::int64_t>{0, 1, 2}));

  // Pieces it does not hold are refused with the size it knows.
  for (std::int64_t p : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{3}, std::int64_t{1} << 40}) {
    raw.sendMetadata(pp::RequestMetadataExtensionMsgType, p, 0, {});
    std::optional<pp::ExtendedMetadataRequestMsg> answer;
    ASSERT_TRUE(raw.readUntil([&](const pp::Message& m) { return (answer = RawPeer::metadataMsg(m)).has_value(); }));
    EXPECT_EQ(answer->Type, pp::RejectMetadataExtensionMsgType);
    EXPECT_EQ(answer->Piece, p);
    EXPECT_EQ(answer->TotalSize, 40000);
  }

  // The last piece carries 40000 - 32768 bytes after its head.
  const auto last = patternBytes(7232, 5);
  raw.sendMetadata(pp::DataMetadataExtensionMsgType, 2, 40000, last);
  // Once held, it is served back as it came.
  raw.sendMetadata(pp::RequestMetadataExtensionMsgType, 2, 0, {});
  std::vector<std::uint8_t> served;
  ASSERT_TRUE(raw.readUntil([&](const pp::Message& m) {
    auto d = RawPeer::metadataMsg(m);
    if (!d || d->Type != pp::DataMetadataExtensionMsgType) return false;
    served.assign(m.ExtendedPayload.end() - 7232, m.ExtendedPayload.end());
    return true;
  }));
  EXPECT_EQ(served, last);
  EXPECT_EQ(metadataView(*leecher).have, (std::vector<bool>{false, false, true}));

  // The same piece again was not asked for.
  raw.sendMetadata(pp::DataMetadataExtensionMsgType, 2, 40000, last);
  EXPECT_TRUE(raw.closedByPeer());
}

TEST(Metadata, AssemblyNotHashingToTheInfoHashIsDiscardedAndItsSenderDropped) {
  auto leecher = startDownloadClient(smallTorrent(), false, true);
  const auto gotInfoBefore = leecher->t->GotInfo();
  RawPeer raw(leecher->port, smallTorrent().infoHash);
  raw.sendExtendedHandshake(20000);
  std::set<std::int64_t> requested;
  ASSERT_TRUE(raw.readUntil([&](const pp::Message& m) {
    if (auto d = RawPeer::metadataMsg(m); d && d->Type == pp::RequestMetadataExtensionMsgType)
      requested.insert(d->Piece);
    return requested.size() == 2;
  }));
  raw.sendMetadata(pp::DataMetadataExtensionMsgType, 0, 20000, patternBytes(16384, 1));
  raw.sendMetadata(pp::DataMetadataExtensionMsgType, 1, 20000, patternBytes(20000 - 16384, 2));
  EXPECT_TRUE(raw.closedByPeer());
  const auto v = metadataView(*leecher);
  EXPECT_FALSE(v.info);
  EXPECT_EQ(v.have, (std::vector<bool>{false, false}));
  EXPECT_NE(leecher->t->GotInfo(), gotInfoBefore);
  EXPECT_FALSE(leecher->t->GotInfo()->isSet());
}

TEST(Metadata, SilentSourceIsPassedOver) {
  const auto& f = smallTorrent();
  auto leecher = startDownloadClient(f, false, true, [](ClientConfig& c) { c.RequestTimeout = 1s; });
  RawPeer silent(leecher->port, f.infoHash);
  silent.sendExtendedHandshake(static_cast<std::int64_t>(f.infoBytes.size()));
  ASSERT_TRUE(silent.readUntil([](const pp::Message& m) {
    const auto d = RawPeer::metadataMsg(m);
    return d && d->Type == pp::RequestMetadataExtensionMsgType;
  }));
  // An honest peer comes while the silent one holds the requests.
  auto seeder = startDownloadClient(f, true);
  leecher->addPeer(seeder->port);
  ASSERT_TRUE(leecher->t->GotInfo()->waitFor(15s));
  ASSERT_TRUE(leecher->waitComplete(30s)) << leecher->completed() << " of " << f.info.NumPieces();
  EXPECT_TRUE(leecher->readAll() == f.data);
}

// Answers the ut_metadata requests of raw with f's info bytes until the connection ends; gives
// how many pieces were asked for.
int serveMetadataUntilDropped(RawPeer& raw, const FixtureTorrent& f) {
  const auto size = static_cast<std::int64_t>(f.infoBytes.size());
  int asked = 0;
  bool ended = false;
  raw.readUntil(
      [&](const pp::Message& m) {
        const auto d = RawPeer::metadataMsg(m);
        if (!d || d->Type != pp::RequestMetadataExtensionMsgType) return false;
        ++asked;
        const auto off = static_cast<std::size_t>(d->Piece * pp::MetadataPieceSize);
        const auto n = std::min<std::size_t>(pp::MetadataPieceSize, f.infoBytes.size() - off);
        raw.sendMetadata(pp::DataMetadataExtensionMsgType, d->Piece, size,
                         std::span(f.infoBytes).subspan(off, n));
        return false;
      },
      &ended);
  return ended ? asked : -1;
}

TEST(Metadata, GenuineInfoThatCannotBeInstalledIsFetchedAgainFromTheNextPeer) {
  // The storage refuses the name, so the info that hashes right still cannot be installed.
  const auto f = makeTorrent(patternBytes(50'000, 9), 16 << 10, {}, "a/b");
  auto leecher = startDownloadClient(f, false, true);
  const auto size = static_cast<std::int64_t>(f.infoBytes.size());
  for (const char* peer : {"first", "second"}) {
    SCOPED_TRACE(peer);
    RawPeer raw(leecher->port, f.infoHash);
    raw.sendExtendedHandshake(size);
    EXPECT_EQ(serveMetadataUntilDropped(raw, f), 1);
    const auto v = metadataView(*leecher);
    EXPECT_FALSE(v.info);
    EXPECT_EQ(v.bytes, f.infoBytes.size());
    EXPECT_EQ(v.have, std::vector<bool>{false});
    const std::string status = leecher->status();
    EXPECT_NE(status.find("Info not installed: error opening torrent storage: invalid file path component \"a/b\""),
              std::string::npos)
        << status;
  }
}

// Answers every Request in msgs with its block of f.
void serveRequests(RawPeer& raw, const FixtureTorrent& f, const std::vector<pp::Message>& msgs) {
  for (const auto& m : msgs) {
    pp::Message piece;
    piece.Type = pp::MessageType::Piece;
    piece.Index = m.Index;
    piece.Begin = m.Begin;
    const auto off = static_cast<std::size_t>(m.Index) * static_cast<std::size_t>(f.info.PieceLength) + m.Begin;
    piece.Piece.assign(f.data.begin() + static_cast<std::ptrdiff_t>(off),
                       f.data.begin() + static_cast<std::ptrdiff_t>(off + m.Length));
    raw.send(piece);
  }
}

void sendHaveAllAndUnchoke(RawPeer& raw, const FixtureTorrent& f) {
  pp::Message bitfield;
  bitfield.Type = pp::MessageType::Bitfield;
  bitfield.Bitfield.assign(8, false);
  for (int i = 0; i < f.info.NumPieces(); ++i) bitfield.Bitfield[static_cast<std::size_t>(i)] = true;
  raw.send(bitfield);
  pp::Message unchoke;
  unchoke.Type = pp::MessageType::Unchoke;
  raw.send(unchoke);
}

TEST(Requesting, OutstandingRequestsGrowLikeASlowStart) {
  const auto& f = smallTorrent();
  auto leecher = startDownloadClient(f, false);
  RawPeer raw(leecher->port, f.infoHash);
  sendHaveAllAndUnchoke(raw, f);
  // Blocks answered one at a time, oldest first. The first update asks one block; each block
  // delivered widens the window by two, and the window is refilled once half of it is free:
  // outstanding after each answer.
  std::deque<pp::Message> outstanding;
  for (const std::size_t want : {1u, 2u, 4u, 6u, 5u, 10u}) {
    if (outstanding.size() < want) {
      ASSERT_TRUE(raw.readUntil([&](const pp::Message& m) {
        if (m.Type == pp::MessageType::Request) outstanding.push_back(m);
        return outstanding.size() == want;
      }));
    }
    // Nothing beyond that is asked while they are outstanding.
    std::this_thread::sleep_for(100ms);
    {
      std::lock_guard lock(leecher->cl->_mu);
      ASSERT_EQ(leecher->t->conns.size(), 1u);
      EXPECT_EQ((*leecher->t->conns.begin())->Requests.GetCardinality(), want);
    }
    ASSERT_EQ(outstanding.size(), want);
    serveRequests(raw, f, {outstanding.front()});
    outstanding.pop_front();
  }
}

TEST(Requesting, UnansweredRequestIsWithdrawnAndAskedAgain) {
  const auto& f = smallTorrent();
  auto leecher = startDownloadClient(f, false, false, [](ClientConfig& c) { c.RequestTimeout = 1s; });
  RawPeer raw(leecher->port, f.infoHash);
  sendHaveAllAndUnchoke(raw, f);
  // Requests come and go unanswered; each is cancelled in time and asked again.
  std::vector<std::pair<pp::MessageType, types::Request>> seen;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(raw.readUntil([&](const pp::Message& m) {
    if (m.Type != pp::MessageType::Request && m.Type != pp::MessageType::Cancel) return false;
    seen.emplace_back(m.Type, types::Request(m.Index, types::ChunkSpec{m.Begin, m.Length}));
    return seen.size() == 3;
  }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].first, pp::MessageType::Request);
  EXPECT_EQ(seen[1].first, pp::MessageType::Cancel);
  EXPECT_EQ(seen[1].second, seen[0].second);
  EXPECT_EQ(seen[2].first, pp::MessageType::Request);

  // Another peer finishes the download, the silent one notwithstanding.
  auto seeder = startDownloadClient(f, true);
  leecher->addPeer(seeder->port);
  ASSERT_TRUE(leecher->waitComplete(30s)) << leecher->completed() << " of " << f.info.NumPieces();
  EXPECT_TRUE(leecher->readAll() == f.data);
}

}  // namespace
}  // namespace torrent::testing
