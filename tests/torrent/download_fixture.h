#pragma once
// Downloading clients on loopback: a client holding a fixture torrent in files of its own
// (seeding it complete, or wanting all of it), or one that knows only the info hash, and waits
// on their progress.

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "torrent/client.h"
#include "torrent/peer_conn.h"
#include "torrent/storage/completion.h"
#include "torrent/storage/file.h"
#include "torrent_fixture.h"

namespace torrent::testing {

struct DownloadClient {
  std::shared_ptr<Client> cl;
  std::shared_ptr<Torrent> t;
  std::string dir;
  std::uint16_t port = 0;

  DownloadClient() = default;
  DownloadClient(const DownloadClient&) = delete;
  DownloadClient& operator=(const DownloadClient&) = delete;
  ~DownloadClient() {
    if (cl) cl->Close();
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }

  void addPeer(std::uint16_t peerPort) {
    std::lock_guard lock(cl->_mu);
    t->addPeer(StringAddr{"127.0.0.1:" + std::to_string(peerPort)}, true);
  }
  int completed() {
    std::lock_guard lock(cl->_mu);
    return t->haveInfo() ? t->numPiecesCompleted() : 0;
  }
  // Waits until every piece is complete; false on timeout.
  bool waitComplete(std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(cl->_mu);
    return cl->event.wait_until(lock, deadline, [&] { return t->haveInfo() && t->haveAllPieces(); });
  }
  std::string status() {
    std::string out;
    std::lock_guard lock(cl->_mu);
    t->writeStatus(out);
    return out;
  }
  // The torrent's bytes as stored.
  std::vector<std::uint8_t> readAll() {
    std::vector<std::uint8_t> b(static_cast<std::size_t>(t->Length()));
    std::size_t off = 0;
    while (off < b.size()) {
      const auto r = t->readAt(std::span<std::uint8_t>(b.data() + off, b.size() - off), static_cast<std::int64_t>(off));
      if (r.n == 0) break;
      off += r.n;
    }
    b.resize(off);
    return b;
  }
};

// Writes f's data into the storage's pieces, as a finished download would have them.
inline void storeDownloaded(storage::ClientImpl& s, const FixtureTorrent& f) {
  auto opened = s.OpenTorrent(&f.info, f.infoHash);
  if (!opened) throw std::runtime_error(opened.error().message());
  storage::Torrent st(std::move(*opened));
  for (int i = 0; i < f.info.NumPieces(); ++i) {
    const auto mip = f.info.Piece(i);
    const auto off = static_cast<std::size_t>(mip.Offset());
    (void)st.Piece(mip).WriteAt(
        std::span<const std::uint8_t>(f.data.data() + off, static_cast<std::size_t>(mip.Length())), 0);
  }
  if (st.impl.Close) (void)st.impl.Close();
}

// Which pieces a seeding client holds; all when empty.
using PieceFilter = std::function<bool(int piece)>;

// A client holding f: seeding it complete (or the pieces of has), or (without seeding) wanting
// every piece. With magnet, the torrent is added by info hash alone and wants every piece once
// its info arrives.
inline std::unique_ptr<DownloadClient> startDownloadClient(const FixtureTorrent& f, bool seeding, bool magnet = false,
                                                           const std::function<void(ClientConfig&)>& tweak = {},
                                                           const PieceFilter& has = {}) {
  auto dc = std::make_unique<DownloadClient>();
  auto cfg = loopbackClientConfig();
  if (tweak) tweak(*cfg);
  auto made = Client::New(cfg);
  if (!made) throw std::runtime_error(made.error().message());
  dc->cl = *made;
  char dirTemplate[] = "/tmp/ostrim-download-XXXXXX";
  if (!::mkdtemp(dirTemplate)) throw std::runtime_error("mkdtemp failed");
  dc->dir = dirTemplate;
  auto pc = storage::NewMapPieceCompletion();
  auto st = storage::NewFile(dc->dir, pc);
  if (seeding) {
    storeDownloaded(*st, f);
    for (int i = 0; i < f.info.NumPieces(); ++i) pc->Set(storage::PieceKey{f.infoHash, i}, !has || has(i));
  }
  AddTorrentOpts opts{f.infoHash, st, 0, std::nullopt};
  if (!magnet) opts.InfoBytes = f.infoBytes;
  dc->t = dc->cl->AddTorrentOpt(opts).first;
  if (!seeding && !magnet) dc->t->DownloadAll();
  if (magnet) {
    auto t = dc->t;
    dc->cl->spawn([t] {
      // Wanting every piece starts once there are pieces to want.
      auto got = t->GotInfo();
      while (!got->waitFor(std::chrono::milliseconds(50))) {
        if (t->closed.isSet()) return;
        got = t->GotInfo();
      }
      t->DownloadAll();
    });
  }
  // The initial check of the stored pieces ends first: until then the torrent turns peers away.
  for (int i = 0; i < 2000 && !magnet; ++i) {
    {
      std::lock_guard lock(dc->cl->_mu);
      if (dc->t->piecesQueuedForHash.IsEmpty() && dc->t->activePieceHashes == 0) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  dc->port = static_cast<std::uint16_t>(dc->cl->LocalPort());
  return dc;
}

}  // namespace torrent::testing
