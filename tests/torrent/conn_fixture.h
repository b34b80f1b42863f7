#pragma once
// Clients on loopback for connection tests: a log handler that keeps every line, a client that
// seeds (or lacks) a fixture torrent, and a raw peer that speaks the wire protocol by hand.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fd_stream.h"
#include "torrent/client.h"
#include "torrent/log/handler.h"
#include "torrent/peer_conn.h"
#include "torrent/peer_protocol/decoder.h"
#include "torrent/peer_protocol/handshake.h"
#include "torrent/storage/completion.h"
#include "torrent/storage/file.h"
#include "torrent/storage/memory.h"
#include "torrent_fixture.h"

namespace torrent::testing {

class LogCapture final : public log::Handler {
 public:
  void Handle(const log::Record& r) const override {
    std::lock_guard lock(mu_);
    lines_.push_back(r.msg.Text());
    cv_.notify_all();
  }
  // Waits until some line contains text.
  bool waitFor(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] {
      for (const auto& l : lines_) {
        if (l.find(text) != std::string::npos) return true;
      }
      return false;
    });
  }
  // Every line, for a failure message.
  std::string all() const {
    std::lock_guard lock(mu_);
    std::string out;
    for (const auto& l : lines_) out += l + "\n";
    return out;
  }
  int count(std::string_view text) const {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& l : lines_) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable std::vector<std::string> lines_;
};

// Polls f until it holds; false when it did not by the timeout.
inline bool eventually(const std::function<bool()>& f, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!f()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline std::shared_ptr<ClientConfig> loopbackConnConfig(const std::shared_ptr<LogCapture>& logs) {
  auto cfg = loopbackClientConfig();
  cfg->Logger = log::Logger({logs});
  return cfg;
}

struct ConnClient {
  std::shared_ptr<LogCapture> logs = std::make_shared<LogCapture>();
  std::shared_ptr<Client> cl;
  std::shared_ptr<Torrent> t;
  FixtureTorrent f;
  std::uint16_t port = 0;

  std::string dir;

  ~ConnClient() {
    if (cl) cl->Close();
    if (!dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  }
  // The established connections of the torrent.
  std::vector<std::shared_ptr<PeerConn>> conns() {
    std::lock_guard lock(cl->_mu);
    return {t->conns.begin(), t->conns.end()};
  }
  bool waitConns(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (conns().size() != n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // Every stored byte still the fixture's.
  bool storageIntact() {
    std::vector<std::uint8_t> b(f.data.size());
    for (std::size_t off = 0; off < b.size(); off += static_cast<std::size_t>(f.info.PieceLength)) {
      const std::size_t n = std::min(b.size() - off, static_cast<std::size_t>(f.info.PieceLength));
      if (t->readAt(std::span<std::uint8_t>(b.data() + off, n), static_cast<std::int64_t>(off)).n != n) return false;
    }
    return b == f.data;
  }
};

// A client holding f, with every piece stored and complete when seeding, else none.
inline std::unique_ptr<ConnClient> startClient(FixtureTorrent f, bool seeding,
                                               const std::function<void(ClientConfig&)>& tweak = {}) {
  auto tc = std::make_unique<ConnClient>();
  tc->f = std::move(f);
  auto cfg = loopbackConnConfig(tc->logs);
  if (tweak) tweak(*cfg);
  auto made = Client::New(cfg);
  if (!made) throw std::runtime_error(made.error().message());
  tc->cl = *made;
  auto pc = storage::NewMapPieceCompletion();
  char dirTemplate[] = "/tmp/ostrim-conn-XXXXXX";
  if (!::mkdtemp(dirTemplate)) throw std::runtime_error("mkdtemp failed");
  tc->dir = dirTemplate;
  auto st = storage::NewFile(tc->dir, pc);
  if (seeding) {
    for (int i = 0; i < tc->f.info.NumPieces(); ++i) pc->Set(storage::PieceKey{tc->f.infoHash, i}, true);
  }
  tc->t = tc->cl->AddTorrentOpt(AddTorrentOpts{tc->f.infoHash, st, 0, tc->f.infoBytes}).first;
  if (seeding) store(*tc->t, tc->f.data);
  if (!seeding) tc->t->DownloadAll();
  // The initial checks end with every piece complete, or wanted.
  for (int i = 0; i < 2000; ++i) {
    {
      std::lock_guard lock(tc->cl->_mu);
      const int n = seeding ? tc->t->numPiecesCompleted() : static_cast<int>(tc->t->_pendingPieces.GetCardinality());
      if (n == tc->t->numPieces()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  tc->port = static_cast<std::uint16_t>(tc->cl->LocalPort());
  return tc;
}

namespace pp = peer_protocol;

constexpr std::int64_t kPieceLen = 16384;

// Ten pieces of one chunk each, the last one short.
inline FixtureTorrent tenPieces() { return makeTorrent(patternBytes(10 * kPieceLen - 1000, 7), kPieceLen); }

inline types::PeerID rawPeerID(char tag) {
  types::PeerID id{};
  const std::string text = std::string("-RW0001-rawpeer0000") + tag;
  std::copy_n(text.begin(), id.size(), id.begin());
  return id;
}

// A peer of our own making on a plain TCP connection.
struct RawPeer {
  std::unique_ptr<FdStream> s;
  pp::HandshakeResult theirs;

  // A non-zero rcvbuf makes a peer that takes little before it reads (DialLoopback).
  static RawPeer connect(std::uint16_t port, const infohash::T& ih, char tag = 'a', bool fast = true,
                         int rcvbuf = 0) {
    RawPeer p;
    auto s = DialLoopback(port, rcvbuf);
    if (!s) throw std::runtime_error(s.error().message());
    p.s = std::move(*s);
    pp::PeerExtensionBits bits{};
    bits.SetBit(pp::ExtensionBitLtep, true);
    bits.SetBit(pp::ExtensionBitFast, fast);
    auto hs = pp::Handshake(*p.s, ih, rawPeerID(tag), bits);
    if (!hs) throw std::runtime_error(hs.error().message());
    p.theirs = *hs;
    return p;
  }
  void send(const pp::Message& m) {
    const auto b = m.MustMarshalBinary();
    (void)s->Write(b);
  }
  void sendRaw(const std::vector<std::uint8_t>& b) { (void)s->Write(b); }
  // Reads messages until f says stop (true), the stream ends, or the deadline passes. Gives
  // whether the stream ended (by the other side closing it).
  bool readUntil(const std::function<bool(const pp::Message&)>& f,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    s->SetDeadline(std::chrono::steady_clock::now() + timeout);
    pp::Decoder d{s.get(), nullptr, 1 << 20};
    for (;;) {
      pp::Message m;
      if (ostrim::Error err = d.Decode(m)) return err != ErrTimeout() && err.message().find("i/o timeout") == std::string::npos;
      if (f(m)) return false;
    }
  }
  // Interested, then waits for the other side's unchoke.
  bool getUnchoked() {
    pp::Message interested;
    interested.Type = pp::MessageType::Interested;
    send(interested);
    bool unchoked = false;
    readUntil([&](const pp::Message& m) { return unchoked = !m.Keepalive && m.Type == pp::MessageType::Unchoke; });
    return unchoked;
  }
  // Whether the other side ends the connection within the timeout.
  bool closedByPeer(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return readUntil([](const pp::Message&) { return false; }, timeout);
  }
};

inline pp::Message msgOf(pp::MessageType t) {
  pp::Message m;
  m.Type = t;
  return m;
}

inline pp::Message pieceMsg(std::uint32_t index, std::uint32_t begin, std::size_t n, std::uint8_t fill = 0xee) {
  pp::Message m = msgOf(pp::MessageType::Piece);
  m.Index = index;
  m.Begin = begin;
  m.Piece.assign(n, fill);
  return m;
}

inline pp::Message requestMsg(std::uint32_t index, std::uint32_t begin, std::uint32_t length) {
  pp::Message m = msgOf(pp::MessageType::Request);
  m.Index = index;
  m.Begin = begin;
  m.Length = length;
  return m;
}

// Interested, then waits for our client's unchoke.
inline void getUnchoked(RawPeer& p) {
  p.send(msgOf(pp::MessageType::Interested));
  bool unchoked = false;
  p.readUntil([&](const pp::Message& m) { return unchoked = !m.Keepalive && m.Type == pp::MessageType::Unchoke; });
  ASSERT_TRUE(unchoked);
}

}  // namespace torrent::testing
