/*
 * Runs a Client and its torrents inside the test process and checks piece verification, readers,
 * priorities, status text, adding, dropping and address handling. The usual path is that
 * makeTorrent builds the data and info, addWithStorage adds the torrent with its initial check off
 * and stores the bytes, and VerifyData hashes them before the test looks at states or reads back.
 * The order matters, because stored bytes count as complete only after a check. Tests that change
 * a torrent's fields directly hold the client's _mu while they do so. The last parts cover piece
 * and file arithmetic, DHT nodes and bans, and the rate-limited reader.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/format.h"
#include "torrent/client.h"
#include "torrent/rate_limited_reader.h"
#include "torrent/reader.h"
#include "torrent/storage/file.h"
#include "torrent/storage/memory.h"
#include "torrent_fixture.h"

namespace torrent {
namespace {

using testing::store;
using testing::TestClient;
using testing::FixtureTorrent;
using testing::makeTorrent;
using testing::patternBytes;

std::filesystem::path tempDir() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array. The returned
  // pointer refers to it and is copied into the path before the array goes away. The caller
  // removes the directory.
  char tmpl[] = "/tmp/torrent-test-XXXXXX";
  return ::mkdtemp(tmpl);
}

// Data over three files whose boundaries fall inside pieces: 4 KiB pieces, 16 KiB chunks
// clipped to the piece, so one chunk per piece.
FixtureTorrent threeFiles() { return makeTorrent(patternBytes(10000, 7), 4096, {3000, 5000, 2000}, "three"); }

// Adds the torrent with its info and writes stored into its storage (nothing when empty). No
// check starts by itself, so none reads the storage while it is written.
std::shared_ptr<Torrent> addWithStorage(Client& cl, const FixtureTorrent& f, std::shared_ptr<storage::ClientImpl> s,
                                        const std::vector<std::uint8_t>& stored = {}) {
  auto [t, isNew] = cl.AddTorrentInfoHashWithStorage(f.infoHash, std::move(s));
  EXPECT_TRUE(isNew);
  {
    // The flag has to be set before SetInfoBytes, because once the info is known the initial check
    // can be queued and would run against store's writes.
    std::lock_guard lock(cl._mu);
    t->initialPieceCheckDisabled = true;
  }
  EXPECT_FALSE(t->SetInfoBytes(f.infoBytes));
  EXPECT_TRUE(t->haveInfo());
  if (!stored.empty()) store(*t, stored);
  return t;
}

std::vector<std::uint8_t> readAll(Reader& r, std::size_t bufSize) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> buf(bufSize);
  for (;;) {
    const auto res = r.Read(buf);
    // The bytes are kept before the error is looked at, since the last read may deliver data and
    // the end together.
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(res.n));
    if (res.err) {
      EXPECT_EQ(res.err, io::ErrEOF()) << res.err.message();
      return out;
    }
  }
}

// Runs each TEST_P once per storage kind. The client and torrents are locals of the test body, so
// they are gone before TearDown deletes the directory under them.
class StorageKinds : public ::testing::TestWithParam<std::string> {
 protected:
  std::shared_ptr<storage::ClientImpl> makeStorage() {
    // Memory storage leaves dir_ empty, which tells TearDown that there is nothing to remove.
    if (GetParam() == "memory") return storage::NewMemory();
    dir_ = tempDir();
    return storage::NewFile(dir_.string());
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_P(StorageKinds, VerifiesStoredDataAndReadsItBackAcrossPieceAndFileBoundaries) {
  TestClient tc;
  const auto f = threeFiles();
  auto t = addWithStorage(*tc.cl, f, makeStorage(), f.data);
  t->VerifyData();
  EXPECT_EQ(t->BytesMissing(), 0);
  // 10000 bytes make pieces of 4096, 4096 and 1808 bytes, shown as one run of three complete
  // pieces.
  EXPECT_EQ(torrent::String(t->PieceStateRuns_()), "3C");
  // One byte at a time lands on every boundary, 777 lines up with neither pieces nor files, 4096
  // is exactly a piece, and 20000 is more than the whole torrent.
  for (std::size_t bufSize : {1u, 777u, 4096u, 20000u}) {
    auto r = t->NewReader();
    EXPECT_EQ(readAll(*r, bufSize), f.data) << "buffer " << bufSize;
  }
  // A reader over the middle file starts and ends inside pieces 0 and 1.
  auto fr = t->Files()[1]->NewReader();
  // The files are 3000, 5000 and 2000 bytes long, so the middle one covers [3000, 8000), while the
  // pieces break at 4096 and 8192.
  const std::vector<std::uint8_t> middle(f.data.begin() + 3000, f.data.begin() + 8000);
  EXPECT_EQ(readAll(*fr, 1000), middle);
  EXPECT_EQ(t->Files()[1]->Path(), "three/f1");
  EXPECT_EQ(t->Files()[1]->BytesCompleted(), 5000);
}

TEST_P(StorageKinds, CorruptPieceIsFoundAndMarkedIncomplete) {
  TestClient tc;
  auto f = threeFiles();
  auto stored = f;
  // Only the stored copy changes. The info still carries the hashes of the intact data, so piece 1
  // must fail its check.
  stored.data[4096 + 10] ^= 0xff;  // inside piece 1
  auto t = addWithStorage(*tc.cl, f, makeStorage(), stored.data);
  t->VerifyData();
  EXPECT_TRUE(t->PieceState(0).Completion.Complete);
  EXPECT_FALSE(t->PieceState(1).Completion.Complete);
  // Ok tells a piece that was checked and found bad from one whose state is unknown.
  EXPECT_TRUE(t->PieceState(1).Completion.Ok);
  EXPECT_TRUE(t->PieceState(2).Completion.Complete);
  // One wrong byte costs the whole piece, as the hash cannot tell which byte is wrong.
  EXPECT_EQ(t->BytesMissing(), 4096);
  // File 0 covers [0, 3000), all of it in piece 0, so the damage in piece 1 does not touch it.
  EXPECT_EQ(t->Files()[0]->BytesCompleted(), 3000);
  // The complete first piece still reads; a read into piece 1 waits, and gives up with its context.
  auto r = t->NewReader();
  std::vector<std::uint8_t> buf(4096);
  auto res = r->Read(buf);
  ASSERT_EQ(res.n, 4096u);
  // Nothing will supply piece 1 here, so without a deadline this read would have no end.
  auto [ctx, cancel] = ostrim::Context::WithTimeout(ostrim::Context::Background(), std::chrono::milliseconds(100));
  res = r->ReadContext(ctx, buf);
  EXPECT_EQ(res.n, 0u);
  EXPECT_EQ(res.err, ostrim::ErrDeadlineExceeded());
  // The reader under piece 1 makes it wanted now.
  EXPECT_EQ(t->PieceState(1).Priority, PiecePriority::Now);
}

INSTANTIATE_TEST_SUITE_P(Storage, StorageKinds, ::testing::Values("memory", "file"),
                         [](const auto& info) { return std::string(info.param); });

// Where a public piece state stands in a check: queued, hashing, marking, settled.
int stage(const PieceState& s) {
  // The furthest step wins when several flags are set. Completion is looked at last, so a complete
  // piece that is being checked again does not count as settled. 0 means incomplete with no check
  // under way.
  if (s.Marking) return 3;
  if (s.Hashing) return 2;
  if (s.QueuedForHash) return 1;
  return s.Completion.Complete ? 4 : 0;
}

TEST(Torrent, PieceStatePublicationsFollowEachCheckInOrder) {
  TestClient tc(1);
  const auto f = makeTorrent(patternBytes(5 * 1024, 3), 1024);
  auto [t, isNew] = tc.cl->AddTorrentInfoHashWithStorage(f.infoHash, storage::NewMemory());
  // Subscribed before the info is set, so the first state changes of the new pieces are not
  // missed.
  auto sub = t->SubscribePieceStateChanges();
  {
    std::lock_guard lock(tc.cl->_mu);
    t->initialPieceCheckDisabled = true;
  }
  ASSERT_FALSE(t->SetInfoBytes(f.infoBytes));
  store(*t, f.data);
  t->VerifyData();
  // The loop below runs until Next has nothing more to give, which needs the subscription closed.
  // Dropping the torrent closes it, and the states published earlier can still be read.
  t->Drop();
  std::map<int, std::vector<PieceState>> seen;
  while (auto c = sub->Next()) seen[c->Index].push_back(c->State);
  ASSERT_EQ(seen.size(), 5u);
  for (const auto& [i, states] : seen) {
    SCOPED_TRACE(i);
    ASSERT_FALSE(states.empty());
    // No state is published twice in a row; a piece is seen queued or hashing before it is
    // marked, marked before it is complete, and it settles complete with no check pending.
    bool checked = false, marked = false;
    // The flags latch, and each is updated before it is tested, so a single state that shows
    // Checking and Marking together is accepted.
    for (std::size_t k = 0; k < states.size(); ++k) {
      const PieceState& st = states[k];
      // The first state is compared with a default one, so a first publication that tells nothing
      // new fails too.
      EXPECT_NE(st, k == 0 ? PieceState{} : states[k - 1]);
      checked = checked || st.Checking;
      EXPECT_TRUE(!st.Marking || checked);
      marked = marked || st.Marking;
      EXPECT_TRUE(!st.Completion.Complete || marked);
    }
    EXPECT_EQ(stage(states.back()), 4);
    EXPECT_FALSE(states.back().Checking);
  }
  EXPECT_TRUE(sub->Closed());
}

TEST(Torrent, ReaderPositionFilePrioritiesAndDownloadPiecesCombine) {
  TestClient tc;
  // Ten 1 KiB pieces, nothing stored: every piece is wanted only when something asks for it.
  const auto f = makeTorrent(patternBytes(10 * 1024, 5), 1024, {2500, 7740}, "prio");
  auto t = addWithStorage(*tc.cl, f, storage::NewMemory());
  t->VerifyData();
  const auto prio = [&](int i) { return t->PieceState(i).Priority; };
  for (int i = 0; i < 10; ++i) ASSERT_EQ(prio(i), PiecePriority::None);

  t->Files()[0]->SetPriority(PiecePriority::High);  // bytes [0, 2500): pieces 0..2
  EXPECT_EQ(prio(2), PiecePriority::High);
  EXPECT_EQ(prio(3), PiecePriority::None);
  // The range is half-open: pieces 2, 3 and 4 are asked for and piece 5 is not.
  t->DownloadPieces(2, 5);
  EXPECT_EQ(prio(2), PiecePriority::High);  // the highest wins
  EXPECT_EQ(prio(4), PiecePriority::Normal);
  EXPECT_EQ(prio(5), PiecePriority::None);

  auto r = t->NewReader();
  // From offset 6244 in piece 6, 2048 bytes of readahead end at 8292. That is past the start of
  // piece 8 at 8192 but short of piece 9 at 9216, so pieces 7 and 8 get the Readahead priority.
  r->SetReadahead(2048);
  ASSERT_TRUE(r->Seek(6 * 1024 + 100, 0));
  // A reader that only seeked wants nothing until it reads.
  EXPECT_EQ(prio(6), PiecePriority::None);
  {
    std::lock_guard lock(tc.cl->_mu);
    // Puts the reader into the state of a running read by hand, because a real Read would block
    // with nothing stored. posChanged then makes the torrent work out the priorities again.
    static_cast<reader&>(*r).reading = true;
    static_cast<reader&>(*r).posChanged();
  }
  EXPECT_EQ(prio(6), PiecePriority::Now);
  EXPECT_EQ(prio(7), PiecePriority::Readahead);
  EXPECT_EQ(prio(8), PiecePriority::Readahead);
  EXPECT_EQ(prio(9), PiecePriority::None);
  // Read from piece 0 on: 0 to 2 High from the file, 3 and 4 Normal, 5 unwanted, 6 Now, 7 and 8
  // Readahead, 9 unwanted.
  EXPECT_EQ(torrent::String(t->PieceStateRuns_()), "3H 2. 1 1! 2R 1");
  // Cancelling takes back only what DownloadPieces asked for. The file's priority on piece 2 and
  // the reader's on piece 6 come from other sources and stay.
  t->CancelPieces(0, 10);
  EXPECT_EQ(prio(4), PiecePriority::None);
  EXPECT_EQ(prio(2), PiecePriority::High);
  EXPECT_EQ(prio(6), PiecePriority::Now);
  // Closing the reader withdraws its wishes, and no other source wants pieces 6 and 7.
  ASSERT_FALSE(r->Close());
  EXPECT_EQ(prio(6), PiecePriority::None);
  EXPECT_EQ(prio(7), PiecePriority::None);
}

TEST(Torrent, ReadsOfVerifiedDataAtTheRangeEnd) {
  TestClient tc;
  const auto f = makeTorrent(patternBytes(3000, 9), 1024);
  auto t = addWithStorage(*tc.cl, f, storage::NewMemory(), f.data);
  t->VerifyData();
  auto r = t->NewReader();
  std::vector<std::uint8_t> buf(10);
  EXPECT_EQ(r->Read(std::span<std::uint8_t>()).n, 0u);
  // Whence 2 counts from the end: 3000 - 10 = 2990. The read that follows takes exactly the last
  // 10 bytes and reports the end along with them, not on the next call.
  ASSERT_EQ(*r->Seek(-10, 2), 2990);
  const auto res = r->Read(buf);
  EXPECT_EQ(res.n, 10u);
  EXPECT_EQ(res.err, io::ErrEOF());
  EXPECT_EQ(std::vector<std::uint8_t>(f.data.end() - 10, f.data.end()), buf);
  EXPECT_EQ(r->Read(buf).err, io::ErrEOF());
  EXPECT_EQ(r->Seek(0, 7).error(), ErrBadWhence());
}

// Storage that claims every piece complete but cannot read any of it.
class UnreadableStorage final : public storage::ClientImpl {
 public:
  class piece final : public storage::PieceImpl {
   public:
    // The answer stays the same after MarkNotComplete, so a failed read cannot turn the piece
    // incomplete and leave the reader waiting for a download.
    storage::Completion Completion() override { return {true, true, nullptr}; }
    Error MarkComplete() override { return nullptr; }
    Error MarkNotComplete() override { return nullptr; }
    io::IoResult ReadAt(std::span<std::uint8_t>, std::int64_t) override { return {0, ostrim::NewError("disk on fire")}; }
    io::IoResult WriteAt(std::span<const std::uint8_t>, std::int64_t) override { return {0, ostrim::NewError("no")}; }
  };
  Result<storage::TorrentImpl> OpenTorrent(const metainfo::Info*, const infohash::T&) override {
    storage::TorrentImpl impl;
    impl.Piece = [](const metainfo::Piece&) { return std::make_shared<piece>(); };
    return impl;
  }
};

TEST(Torrent, ReadFromStorageThatFailsWithoutChangingItsMindEndsWithTheError) {
  TestClient tc;
  const auto f = makeTorrent(patternBytes(3000), 1024);
  auto t = addWithStorage(*tc.cl, f, std::make_shared<UnreadableStorage>());
  // No check has run and nothing was stored: the torrent takes the storage's word that its pieces
  // are complete.
  ASSERT_EQ(t->BytesMissing(), 0);
  auto r = t->NewReader();
  std::vector<std::uint8_t> buf(100);
  const auto res = r->Read(buf);
  EXPECT_EQ(res.n, 0u);
  ASSERT_TRUE(res.err);
  EXPECT_EQ(res.err.message(), "disk on fire");
  // After the failed read the torrent asks the storage for the piece's completion again. As the
  // answer has not changed, another try would fail the same way, so the reader returns the error.
  EXPECT_TRUE(tc.capture->has(log::Level::Debug, "piece 0 completion unchanged"));
}

TEST(Torrent, StatusTextOfAFixedState) {
  TestClient tc;
  // Five 32 KiB pieces of two chunks each; pieces 0 and 1 stored, piece 3 half received.
  const auto f = makeTorrent(patternBytes(5 * 32768 - 1000, 11), 32768);
  auto partial = f;
  // Zeroes everything from piece 2 on, so only pieces 0 and 1 match their hashes.
  std::fill(partial.data.begin() + 2 * 32768, partial.data.end(), 0);
  auto t = addWithStorage(*tc.cl, f, storage::NewMemory(), partial.data);
  t->VerifyData();
  t->DownloadPieces(2, 5);
  std::string text;
  {
    std::lock_guard lock(tc.cl->_mu);
    // Acts as if the first 16 KiB chunk of piece 3 had arrived, without a peer to send it.
    t->pieces[3]->unpendChunkIndex(0);
    t->writeStatus(text);
  }
  const std::string ih = f.infoHash.HexString();
  // The whole text is compared, so a change to the layout of writeStatus must be made here too. In
  // the piece states, 0 and 1 are complete, 2 to 4 are wanted, and the P on piece 3 marks it as
  // partly received. All five pieces have an availability of 0.
  EXPECT_EQ(text,
            "Infohash: " + ih + "\n"
            "Metadata length: " + std::to_string(f.infoBytes.size()) + "\n"
            "Piece length: 32768 (2 chunks)\n"
            "Num Pieces: 5 (2 completed)\n"
            "Piece States: 2C 1. 1.P 1.\n"
            "Piece availability frequency: 0: 5\n"
            "Reader Pieces:\n"
            "Enabled trackers:\n"
            "    URL  Extra\n"
            "DHT Announces: 0\n"
            "TorrentStats:\n"
            " ConnStats:\n"
            "  BytesWritten: 0\n"
            "  BytesWrittenData: 0\n"
            "  BytesRead: 0\n"
            "  BytesReadData: 0\n"
            "  BytesReadUsefulData: 0\n"
            "  BytesReadUsefulIntendedData: 0\n"
            "  ChunksWritten: 0\n"
            "  ChunksRead: 0\n"
            "  ChunksReadUseful: 0\n"
            "  ChunksReadWasted: 0\n"
            "  MetadataChunksRead: 0\n"
            "  PiecesDirtiedGood: 0\n"
            "  PiecesDirtiedBad: 0\n"
            " TotalPeers: 0\n"
            " PendingPeers: 0\n"
            " ActivePeers: 0\n"
            " ConnectedSeeders: 0\n"
            " HalfOpenPeers: 0\n"
            " PiecesComplete: 2\n"
            "webseeds:\n"
            "0 peer conns:\n");
  EXPECT_EQ(*t->PieceBytesMissing(3), 32768 - 16384);
  // The last piece is 1000 bytes short, and its missing bytes are counted from its real length of
  // 31768.
  EXPECT_EQ(*t->PieceBytesMissing(4), 32768 - 1000);

  auto [u, isNew] = tc.cl->AddTorrentInfoHash(infohash::T{});
  std::string noInfo;
  {
    std::lock_guard lock(tc.cl->_mu);
    // 40000 bytes of metadata take three 16 KiB blocks, the last one short. The middle one is
    // missing, which gives H.H in the text.
    u->metadataCompletedChunks = std::vector<bool>{true, false, true};
    u->metadataBytes.resize(40000);
    u->writeStatus(noInfo);
  }
  EXPECT_TRUE(noInfo.starts_with("Infohash: 0000000000000000000000000000000000000000\n"
                                 "Metadata length: 40000\n"
                                 "Metadata have: H.H\n"
                                 "Piece length: no info\n"
                                 "Reader Pieces:\n"))
      << noInfo;
  EXPECT_TRUE(u->PieceStateRuns_().empty());
}

TEST(Torrent, InfoThatDoesNotFitIsRefused) {
  TestClient tc;
  struct Case {
    const char* name;
    std::function<void(metainfo::Info&)> spoil;
    const char* err;
  };
  // The intact info has three 20-byte hashes for 3000 bytes in 1024-byte pieces. Taking 20 bytes
  // away leaves two hashes, adding 20 makes four, and one extra byte gives 61, which is no
  // multiple of 20.
  const std::vector<Case> cases = {
      {"zero piece length", [](metainfo::Info& i) { i.PieceLength = 0; }, "bad info: zero piece length"},
      {"a hash too few",
       [](metainfo::Info& i) { i.Pieces.resize(i.Pieces.size() - 20); },
       "bad info: piece count and file lengths are at odds"},
      {"a hash too many",
       [](metainfo::Info& i) { i.Pieces.resize(i.Pieces.size() + 20); },
       "bad info: piece count and file lengths are at odds"},
      {"ragged hashes", [](metainfo::Info& i) { i.Pieces.push_back(1); }, "bad info: pieces has invalid length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = makeTorrent(patternBytes(3000), 1024).info;
    c.spoil(info);
    const auto bytes = bencode::MustMarshal(info);
    // The info hash is taken from the spoiled bytes, so the hash comparison passes and the refusal
    // comes from the contents of the info.
    auto [t, isNew] = tc.cl->AddTorrentInfoHashWithStorage(infohash::HashBytes(bytes), storage::NewMemory());
    const Error err = t->SetInfoBytes(bytes);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.err);
    // A refused info leaves the torrent as it was, with no info and no pieces.
    EXPECT_FALSE(t->haveInfo());
    EXPECT_EQ(t->NumPieces(), 0);
  }
  // An empty torrent needs no pieces, whatever its piece length.
  metainfo::Info empty;
  empty.Name = "empty";
  const auto bytes = bencode::MustMarshal(empty);
  auto [t, isNew] = tc.cl->AddTorrentInfoHashWithStorage(infohash::HashBytes(bytes), storage::NewMemory());
  EXPECT_FALSE(t->SetInfoBytes(bytes));
  EXPECT_TRUE(t->haveInfo());
  EXPECT_TRUE(t->NewReader()->Read(std::span<std::uint8_t>()).err == io::ErrEOF());
}

TEST(Torrent, AddingSpecsAndMagnets) {
  TestClient tc;
  const auto f = makeTorrent(patternBytes(3000), 1024);
  // Wrong info bytes: the new torrent is dropped again and still returned.
  TorrentSpec bad;
  bad.InfoHash = f.infoHash;
  // An empty bencoded dictionary: well formed, but its hash is not the one the spec names.
  bad.InfoBytes = std::vector<std::uint8_t>{'d', 'e'};
  auto added = tc.cl->AddTorrentSpec(bad);
  ASSERT_TRUE(added.err);
  EXPECT_EQ(added.err.message(), "info bytes have wrong hash");
  EXPECT_TRUE(added.isNew);
  EXPECT_TRUE(added.t->Closed().isSet());
  EXPECT_TRUE(tc.cl->Torrents().empty());

  TorrentSpec spec;
  spec.InfoHash = f.infoHash;
  spec.DisplayName = "shown";
  spec.ChunkSize = 1024;
  added = tc.cl->AddTorrentSpec(spec);
  ASSERT_FALSE(added.err);
  EXPECT_EQ(added.t->Name(), "shown");
  EXPECT_EQ(added.t->chunkSize, 1024u);
  spec.ChunkSize = 16384;
  spec.DisallowDataDownload = true;
  auto again = tc.cl->AddTorrentSpec(spec);
  EXPECT_FALSE(again.isNew);
  ASSERT_TRUE(again.err);
  EXPECT_EQ(again.err.message(), "chunk size cannot be changed for existing Torrent");
  // The chunk size is refused before the rest of the spec is applied, so the download switch sent
  // along with it has no effect.
  EXPECT_FALSE(again.t->dataDownloadDisallowed);
  // Zero asks for no particular chunk size, so the spec can be merged into the existing torrent.
  spec.ChunkSize = 0;
  spec.InfoBytes = f.infoBytes;
  spec.DisplayName = "ignored once the info is known";
  ASSERT_FALSE(tc.cl->AddTorrentSpec(spec).err);
  EXPECT_TRUE(added.t->dataDownloadDisallowed);
  // The name in the info takes precedence over display names, both the earlier one and the one in
  // this spec.
  EXPECT_EQ(added.t->Name(), "fixture");
  EXPECT_EQ(added.t->String(), "\"fixture\"");

  auto m = TorrentSpecFromMagnetUri("magnet:?xt=urn:btih:" + f.infoHash.HexString() +
                                    "&as=http://a/1&xs=http://x/1&xs=http://x/2&ws=http://w/&x.pe=1.2.3.4:5");
  ASSERT_TRUE(m);
  // A link without trackers still yields one tier, which is empty.
  EXPECT_EQ(m->Trackers, std::vector<std::vector<std::string>>{{}});
  // Both xs and as links become sources, with the xs ones first although as comes earlier in the
  // link.
  EXPECT_EQ(m->Sources, (std::vector<std::string>{"http://x/1", "http://x/2", "http://a/1"}));
  EXPECT_EQ(m->Webseeds, std::vector<std::string>{"http://w/"});
  EXPECT_EQ(m->PeerAddrs, std::vector<std::string>{"1.2.3.4:5"});

  auto [u, uNew] = tc.cl->AddTorrentInfoHash(infohash::T{});
  EXPECT_EQ(u->String(), "\"infohash:0000000000000000000000000000000000000000\"");
  u->Drop();
  ostrim::WaitGroup wg;
  std::lock_guard lock(tc.cl->_mu);
  // u was dropped above, so its hash is no longer registered. dropTorrent is the internal form and
  // is called with the client's lock held.
  EXPECT_EQ(tc.cl->dropTorrent(infohash::T{}, wg).message(), "no such torrent");
}

TEST(Torrent, WaitAllReturnsWhenEverythingIsCompleteOrTheClientCloses) {
  TestClient tc;
  // With no torrents there is nothing to wait for.
  EXPECT_TRUE(tc.cl->WaitAll());
  const auto f = makeTorrent(patternBytes(3000), 1024);
  addWithStorage(*tc.cl, f, storage::NewMemory(), f.data)->VerifyData();
  EXPECT_TRUE(tc.cl->WaitAll());
  // A torrent without info cannot become complete here, so only closing the client can end the
  // next wait.
  tc.cl->AddTorrentInfoHash(infohash::T{});
  std::thread closer([&] {
    // The pause gives WaitAll time to be waiting already when the client closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tc.cl->Close();
  });
  EXPECT_FALSE(tc.cl->WaitAll());
  // A thread must be joined before its object is destroyed, or the program terminates. It also
  // uses tc, which has to outlive it.
  closer.join();
}

TEST(Torrent, DropWaitsForTheStorageToClose) {
  TestClient tc(4);
  const auto f = makeTorrent(patternBytes(64 * 1024), 1024);
  auto dir = tempDir();
  // Passing the info bytes at once leaves the initial check on, with 64 pieces of 1 KiB for four
  // hashers.
  auto [t, isNew] = tc.cl->AddTorrentOpt(AddTorrentOpts{f.infoHash, storage::NewFile(dir.string()), 0, f.infoBytes});
  // The initial check's hashers are running or queued; dropping must neither hang nor race them.
  t->Drop();
  EXPECT_TRUE(t->Closed().isSet());
  EXPECT_TRUE(tc.cl->Torrents().empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace torrent

namespace torrent {
namespace {

TEST(PieceArithmetic, OffsetsChunksAndRequestIndexes) {
  struct Case {
    std::int64_t length, pieceSize, chunkSize, off;
    std::optional<chunkRequest> want;
  };
  // The expected values are piece, begin and length. For {10, 4, 3, 7}, offset 7 is byte 3 of
  // piece 1. Chunks start at 0 and 3, so it falls in the one at 3, and only 1 of its 3 bytes fits
  // in the 4-byte piece.
  const std::vector<Case> cases = {
      {5, 4, 2, 0, chunkRequest{0, 0, 2}},
      {5, 4, 2, 3, chunkRequest{0, 2, 2}},
      {5, 4, 2, 4, chunkRequest{1, 0, 1}},  // the short last piece's one chunk
      {5, 4, 2, 5, std::nullopt},
      {5, 4, 2, -1, std::nullopt},
      {10, 4, 3, 5, chunkRequest{1, 0, 3}},
      {10, 4, 3, 7, chunkRequest{1, 3, 1}},  // clipped to the piece
      {10, 4, 3, 9, chunkRequest{2, 0, 2}},  // clipped to the torrent
  };
  for (const auto& c : cases) {
    EXPECT_EQ(torrentOffsetRequest(c.length, c.pieceSize, c.chunkSize, c.off), c.want)
        << c.length << " " << c.pieceSize << " " << c.chunkSize << " " << c.off;
  }

  TestClient tc;
  const auto f = makeTorrent(patternBytes(5), 4);
  // 5 bytes with chunks of 2: piece 0 has chunks at 0 and 2, and piece 1 has a single chunk of 1
  // byte.
  auto [t, isNew] = tc.cl->AddTorrentOpt(AddTorrentOpts{f.infoHash, storage::NewMemory(), 2, f.infoBytes});
  std::lock_guard lock(tc.cl->_mu);
  EXPECT_EQ(t->chunksPerRegularPiece(), 2u);
  EXPECT_EQ(t->pieceLength(1), 1);
  EXPECT_EQ(t->pieces[1]->numChunks(), 1);
  // Request indexes run through the torrent at a fixed number per piece: piece 1 times 2 chunks
  // plus chunk 0 gives 2.
  EXPECT_EQ(t->requestIndexToRequest(2), (chunkRequest{1, 0, 1}));
  EXPECT_EQ(t->requestIndexFromRequest(chunkRequest{1, 0, 1}), 2u);
  EXPECT_EQ(t->checkValidReceiveChunk(2, 0).message(), "chunk index 2, torrent num pieces 2");
  EXPECT_EQ(t->checkValidReceiveChunk(1, 1).message(), "chunk begins beyond end of piece (1 >= 1)");
  // Only the bounds are checked: 3 lies inside the 4-byte piece and is accepted, though chunks
  // start at 0 and 2.
  EXPECT_FALSE(t->checkValidReceiveChunk(0, 3));
  // A received last chunk counts with its own length; every chunk received is not "partial".
  auto& p0 = *t->pieces[0];
  p0.unpendChunkIndex(1);
  EXPECT_EQ(p0.numDirtyBytes(), 2);
  EXPECT_TRUE(t->piecePartiallyDownloaded(0));
  EXPECT_TRUE(t->haveChunk(chunkRequest{0, 2, 2}));
  p0.unpendChunkIndex(0);
  EXPECT_FALSE(t->piecePartiallyDownloaded(0));
  EXPECT_EQ(t->pieceNumPendingChunks(0), 0);
  t->pieces[1]->unpendChunkIndex(0);
  EXPECT_EQ(t->pieces[1]->numDirtyBytes(), 1);
  // Resets piece 0 alone. The chunk received for piece 1 stays counted.
  t->pendAllChunkSpecs(0);
  EXPECT_EQ(p0.numDirtyChunks(), 0);
  EXPECT_EQ(t->pieces[1]->numDirtyChunks(), 1);
}

TEST(Files, RangesStatesAndMissingBytes) {
  TestClient tc;
  // Files of 5, 0, 3 and 8 bytes over 4-byte pieces: the empty file sits inside piece 1.
  const auto f = makeTorrent(patternBytes(16), 4, {5, 0, 3, 8}, "files");
  auto [t, isNew] = tc.cl->AddTorrentOpt(AddTorrentOpts{f.infoHash, storage::NewMemory(), 0, f.infoBytes});
  const auto& files = t->Files();
  ASSERT_EQ(files.size(), 4u);
  // The empty file and the one after it share offset 5. It still reports the piece range [1, 2),
  // but has no piece states as it holds no bytes.
  EXPECT_EQ(files[1]->Offset(), 5);
  EXPECT_EQ(files[1]->BeginPieceIndex(), 1);
  EXPECT_EQ(files[1]->EndPieceIndex(), 2);
  EXPECT_TRUE(files[1]->State().empty());
  EXPECT_EQ(files[1]->BytesCompleted(), 0);
  const auto st = files[2]->State();  // bytes 5..8 lie in piece 1 alone
  ASSERT_EQ(st.size(), 1u);
  EXPECT_EQ(st[0].Bytes, 3);
  const auto first = files[0]->State();
  ASSERT_EQ(first.size(), 2u);
  // File 0 covers [0, 5): all 4 bytes of piece 0 and the first byte of piece 1.
  EXPECT_EQ(first[0].Bytes, 4);
  EXPECT_EQ(first[1].Bytes, 1);
  std::lock_guard lock(tc.cl->_mu);
  EXPECT_EQ(files[0]->bytesLeft(), 5);
  EXPECT_EQ(files[3]->bytesLeft(), 8);
  // The piece runs of makePieces: piece 1 covers files 0, 1 and 2; the empty file belongs to none
  // other.
  ASSERT_EQ(t->pieces[1]->files.size(), 3u);
  // Pieces point to the same File objects that Files() holds, so the addresses are compared.
  EXPECT_EQ(t->pieces[1]->files[2], files[2].get());
  EXPECT_EQ(t->pieces[3]->files, std::vector<File*>{files[3].get()});
}

TEST(Torrent, SwitchesNamesAndSeeding) {
  auto cfg = NewDefaultClientConfig();
  cfg->Seed = true;
  cfg->Logger = log::Logger();
  Client cl(cfg);
  auto [t, isNew] = cl.AddTorrentInfoHash(infohash::T{});
  EXPECT_EQ(t->Name(), "infohash:0000000000000000000000000000000000000000");
  t->SetDisplayName("named");
  EXPECT_EQ(t->Name(), "named");
  // Seeding here follows the configuration and the upload switch. The torrent has no info and no
  // data, yet it counts as seeding.
  EXPECT_TRUE(t->Seeding());
  t->DisallowDataUpload();
  EXPECT_FALSE(t->Seeding());
  t->AllowDataUpload();
  EXPECT_TRUE(t->Seeding());
  std::vector<Error> seen;
  std::mutex mu;
  std::condition_variable cv;
  // The handler may run on another thread, so the list is guarded by its own mutex, and the test
  // waits on a condition variable after letting go of the client's lock. The time limit turns a
  // lost call into a failure, not a hang.
  t->SetOnWriteChunkError([&](Error e) {
    std::lock_guard lock(mu);
    seen.push_back(e);
    cv.notify_all();
  });
  {
    std::lock_guard lock(cl._mu);
    t->onWriteChunkErr(ostrim::NewError("disk full"));
  }
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return !seen.empty(); }));
  }
  // While a handler is set, the error is left to it and downloading stays allowed.
  EXPECT_FALSE(t->dataDownloadDisallowed);
  t->SetOnWriteChunkError(nullptr);
  std::lock_guard lock(cl._mu);
  // With no handler, a write error switches data download off.
  t->onWriteChunkErr(ostrim::NewError("disk full"));
  EXPECT_TRUE(t->dataDownloadDisallowed);
  ostrim::WaitGroup wg;
  EXPECT_FALSE(t->close(wg));
  // A second close reports an error and does not repeat the work of the first.
  EXPECT_EQ(t->close(wg).message(), "already closed");
}

// Keeps the nodes the client hands over, in order. Its other methods give empty answers, and
// Announce fails.
class RecordingDht final : public DhtServer {
 public:
  Error AddNode(const KrpcNodeAddr& ni) override {
    nodes.push_back(ni);
    return nullptr;
  }
  net::AddrPtr Addr() const override { return nullptr; }
  Result<std::shared_ptr<DhtAnnounce>> Announce(const infohash::T&, int, bool) override {
    return std::unexpected(ostrim::NewError("no"));
  }
  std::array<std::uint8_t, 20> ID() const override { return {}; }
  void Ping(const IpPort&) override {}
  std::string Stats() const override { return {}; }
  void WriteStatus(std::string&) const override {}
  std::vector<KrpcNodeAddr> nodes;
};

TEST(Client, DhtNodesBansAndBadAddresses) {
  TestClient tc;
  auto dht = std::make_shared<RecordingDht>();
  tc.cl->AddDhtServer(dht);
  // An address without a port gets 0, a hexadecimal port is read (0x1a is 26), and an unreadable
  // port gives -1 but keeps the node. A host name is refused and not looked up. The bare ::1 has
  // no brackets to set host from port, so its host comes out empty and is refused as well.
  tc.cl->AddDhtNodes({"1.2.3.4", "[::1]:0x1a", "5.6.7.8:port", "router.example:6881", "::1"});
  ASSERT_EQ(dht->nodes.size(), 3u);
  EXPECT_EQ(dht->nodes[0].port, 0);
  EXPECT_TRUE(dht->nodes[0].ip.is_v6());  // given in the 16-byte form
  EXPECT_EQ(net::ipString(dht->nodes[0].ip), "1.2.3.4");
  EXPECT_EQ(dht->nodes[1].port, 26);
  EXPECT_EQ(dht->nodes[2].port, -1);
  EXPECT_TRUE(tc.capture->has(log::Level::Info, "won't add DHT node with bad IP: \"router.example\""));
  EXPECT_TRUE(tc.capture->has(log::Level::Info, "won't add DHT node with bad IP: \"\""));

  std::lock_guard lock(tc.cl->_mu);
  // The ban is stored in dotted form, so an IPv4 address given in its mapped IPv6 form matches the
  // plain one later.
  tc.cl->banPeerIP(*net::ParseIP("::ffff:9.9.9.9"));
  EXPECT_EQ(*tc.cl->badPeerIPs, std::set<std::string>{"9.9.9.9"});
  EXPECT_TRUE(tc.cl->badPeerIPPort(*net::ParseIP("9.9.9.9"), 1));
  // Port 0 makes an address bad even when its IP is not banned.
  EXPECT_TRUE(tc.cl->badPeerIPPort(*net::ParseIP("8.8.8.8"), 0));
  struct Text final : net::TextAddr {
    explicit Text(std::string s) : s(std::move(s)) {}
    std::string String() const override { return s; }
    std::string s;
  };
  // Text without a port is not held against the peer. Once host and port can be split, the host
  // must be an IP that is not banned.
  EXPECT_FALSE(tc.cl->badPeerAddr(Text("8.8.8.8")));
  EXPECT_TRUE(tc.cl->badPeerAddr(Text("example.com:80")));
  EXPECT_TRUE(tc.cl->badPeerAddr(Text("9.9.9.9:80")));
  EXPECT_FALSE(tc.cl->badPeerAddr(Text("8.8.8.8:80")));
}

}  // namespace
}  // namespace torrent


namespace torrent {
namespace {

TEST(RateLimitedReader, ReadsAtMostABurstAndPaysForIt) {
  const std::string data(300, 'x');
  io::BytesReader src(data);
  // 1000 bytes a second with a burst of 100, so each read is cut to 100 bytes although the buffer
  // holds 1000. Two paid bursts take about 200 ms, and the bound of 190 leaves a little room for
  // timing.
  rateLimitedReader r(std::make_shared<rate::Limiter>(1000, 100), src);
  std::vector<std::uint8_t> buf(1000);
  const auto start = std::chrono::steady_clock::now();
  std::size_t total = 0;
  for (int i = 0; i < 3; ++i) {
    const auto res = r.Read(buf);
    EXPECT_EQ(res.n, 100u);
    total += res.n;
  }
  EXPECT_EQ(total, 300u);
  // The first burst was in the bucket; the other two were paid for at 1000 bytes a second.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
  EXPECT_EQ(r.Read(buf).err, io::ErrEOF());

  io::BytesReader unlimitedSrc(data);
  // With an infinite rate the burst of 0 is not used as a cap, and one read takes all 300 bytes.
  rateLimitedReader unlimited(std::make_shared<rate::Limiter>(rate::Inf, 0), unlimitedSrc);
  EXPECT_EQ(unlimited.Read(buf).n, 300u);
}

// Indexes outside the pieces get an error or the empty state, before the info is known too.
TEST(Torrent, PieceQueriesOutsideThePieces) {
  TestClient tc;
  const auto f = threeFiles();
  infohash::T other{};
  other.fill(0x5a);
  auto [magnet, isNew] = tc.cl->AddTorrentInfoHashWithStorage(other, storage::NewMemory());
  auto t = addWithStorage(*tc.cl, f, storage::NewMemory(), f.data);
  // Without info even index 0 is out of range. With three pieces, 3 is the first index past the
  // end, and 1 << 30 times the piece length would not fit in 32 bits.
  for (const auto& [torrent, indexes] :
       {std::pair{magnet, std::vector<int>{-1, 0, 1}}, std::pair{t, std::vector<int>{-1, 3, 1 << 30}}}) {
    for (const int i : indexes) {
      SCOPED_TRACE(i);
      EXPECT_EQ(torrent->Piece(i), nullptr);
      EXPECT_EQ(torrent->PieceState(i), PieceState{});
      const auto missing = torrent->PieceBytesMissing(i);
      ASSERT_FALSE(missing);
      EXPECT_EQ(missing.error().message(), ostrim::Sprintf("piece index %v out of range", i));
    }
  }
  ASSERT_NE(t->Piece(2), nullptr);
  EXPECT_EQ(t->Piece(2)->Index(), 2);
  // The data is stored but was not verified, so the whole last piece of 1808 bytes still counts as
  // missing.
  EXPECT_EQ(*t->PieceBytesMissing(2), 10000 - 2 * 4096);
}

}  // namespace
}  // namespace torrent
