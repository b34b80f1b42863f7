// Our client downloading from python3-libtorrent seeders on loopback: a multi-file torrent with
// every encryption policy, a magnet start that fetches the info first, a seeder that leaves
// mid-way, and peers lying about the metadata next to an honest one.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "../download_fixture.h"
#include "fd_stream.h"
#include "seeder.h"
#include "torrent/bencode/bencode.h"
#include "torrent/mse/mse.h"
#include "torrent/peer_protocol/decoder.h"
#include "torrent/peer_protocol/extended.h"
#include "torrent/peer_protocol/handshake.h"

namespace torrent::testing {
namespace {

using namespace std::chrono_literals;
namespace pp = peer_protocol;

// Several MiB in files of odd sizes, pieces of 256 KiB.
const FixtureTorrent& multiFileTorrent() {
  // Built on the first call and shared by the tests by reference, so nothing may change it.
  // LyingMetadataPeer keeps such a reference as well and relies on the object living until the
  // process ends.
  static const FixtureTorrent f = [] {
    // The lengths add up to 4,294,167 bytes, which makes 16 full pieces and a last one of 99,863
    // bytes. The one-byte file starts at offset 1,000,003, inside piece 3, so that piece spans
    // three files; the empty file takes no bytes but must still be laid out. The last file is one
    // byte longer than a 16 KiB block.
    const std::vector<std::int64_t> lengths{1'000'003, 1, 2'500'001, 0, 777'777, 16'385};
    std::int64_t total = 0;
    for (auto l : lengths) total += l;
    return makeTorrent(patternBytes(static_cast<std::size_t>(total), 11), 256 << 10, lengths, "multi");
  }();
  return f;
}

// The torrent's files under dir, as any client lays them out, and dir/t.torrent.
void writeTorrentFiles(const FixtureTorrent& f, const std::string& dir) {
  std::filesystem::create_directories(dir + "/" + f.info.Name);
  std::size_t off = 0;
  for (const auto& fi : f.info.Files) {
    // Only the last path component is used, which fits files that sit directly in the torrent's
    // directory. An empty file is still created, since opening the stream is enough.
    std::ofstream out(dir + "/" + f.info.Name + "/" + fi.Path.back(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.data.data() + off), static_cast<std::streamsize>(fi.Length));
    off += static_cast<std::size_t>(fi.Length);
  }
  std::ofstream t(dir + "/t.torrent", std::ios::binary);
  // A bencoded dictionary with the single key "info". The info bytes go in verbatim, not
  // re-encoded, so the seeder computes the same info hash as the fixture. With no announce key,
  // the peers can only meet through addPeer.
  t << "d4:info";
  t.write(reinterpret_cast<const char*>(f.infoBytes.data()), static_cast<std::streamsize>(f.infoBytes.size()));
  t << "e";
}

// A free TCP port on 127.0.0.1 (free when asked; the seeder takes it right after).
std::uint16_t freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  // The address still has port 0 here, so bind lets the kernel pick a free port and getsockname
  // writes the chosen one back into a.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(a.sin_port);
}

// Another client seeding f from files of its own, killed when destroyed: python3-libtorrent
// (libtorrent_seeder.py), aria2 or transmission.
class TorrentSeeder {
 public:
  static std::unique_ptr<TorrentSeeder> libtorrent(const FixtureTorrent& f, const std::string& encryption,
                                                   int uploadRate = 0, const std::string& transport = "tcp") {
    // The constructor is private, which rules out make_unique. Holding the object before start
    // runs matters: if start throws, the destructor still kills the child and removes the
    // directory.
    auto s = std::unique_ptr<TorrentSeeder>(new TorrentSeeder(f));
    s->start(
        {"/usr/bin/python3", std::string(OSTRIM_SOURCE_DIR) + "/tests/torrent/interop/libtorrent_seeder.py", "--torrent",
         s->dir_ + "/t.torrent", "--dir", s->dir_, "--encryption", encryption, "--upload-rate",
         std::to_string(uploadRate), "--transport", transport},
        0);
    return s;
  }
  static std::unique_ptr<TorrentSeeder> aria2(const FixtureTorrent& f) {
    auto s = std::unique_ptr<TorrentSeeder>(new TorrentSeeder(f));
    const auto port = freeLoopbackPort();
    // The files are complete before aria2 starts, so it is told to seed them without checking
    // their hashes and to go on whatever the share ratio. Peer discovery is off, which leaves the
    // test's leecher as its only way to find work.
    s->start({"/usr/bin/aria2c", "--dir=" + s->dir_, "--seed-ratio=0.0", "--bt-seed-unverified=true",
              "--listen-port=" + std::to_string(port), "--enable-dht=false", "--enable-dht6=false",
              "--bt-enable-lpd=false", "--enable-peer-exchange=false", "--disable-ipv6=true", "--quiet=true",
              "--summary-interval=0", "--console-log-level=error", s->dir_ + "/t.torrent"},
             port);
    return s;
  }
  // encryption: transmission-cli's -et (tolerated), -ep (preferred) or -er (required).
  static std::unique_ptr<TorrentSeeder> transmission(const FixtureTorrent& f, const std::string& encryption = "-et") {
    auto s = std::unique_ptr<TorrentSeeder>(new TorrentSeeder(f));
    const auto port = freeLoopbackPort();
    const std::string config = s->dir_ + "/transmission";
    std::filesystem::create_directories(config);
    // The stream is a temporary, destroyed at the end of this statement. The settings are
    // therefore flushed and closed before start launches the program that reads them.
    std::ofstream(config + "/settings.json")
        << "{\"dht-enabled\": false, \"lpd-enabled\": false, \"pex-enabled\": false, \"utp-enabled\": false,"
           " \"port-forwarding-enabled\": false, \"bind-address-ipv4\": \"127.0.0.1\","
           " \"bind-address-ipv6\": \"::1\", \"peer-port\": "
        << port << "}";
    s->start({"/usr/bin/transmission-cli", "-g", config, "-w", s->dir_, "-p", std::to_string(port), "-M", "-U",
              encryption, s->dir_ + "/t.torrent"},
             port);
    return s;
  }

  ~TorrentSeeder() {
    // The process has to be gone before its directory is removed, or it could still be writing
    // there. The error_code overload keeps a failed removal from throwing out of the destructor.
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Kills the seeder at once: its connections end without goodbye.
  void stop() {
    // Both members go back to -1, so a second call does nothing; SeederVanishingMidDownload calls
    // stop itself and the destructor calls it again.
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
    // The guard matters because kill with pid -1 would signal every process the user may signal.
    // Waiting for the child afterwards reaps it, so no zombie is left and the process has ended
    // when stop returns.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  std::uint16_t port() const { return port_; }

 private:
  explicit TorrentSeeder(const FixtureTorrent& f) : infoHash_(f.infoHash) {
    char dirTemplate[] = "/tmp/ostrim-seed-XXXXXX";
    if (!::mkdtemp(dirTemplate)) throw std::runtime_error("mkdtemp failed");
    dir_ = dirTemplate;
    writeTorrentFiles(f, dir_);
  }
  // Runs args. With port 0 the seeder prints "ready <port> ..."; else it is ready once port accepts.
  void start(std::vector<std::string> args, std::uint16_t port) {
    // Copied before args is moved into SpawnPiped, because the error message below still needs it.
    const std::string program = args[0];
    int out = -1;
    if (ostrim::Error err = SpawnPiped(std::move(args), pid_, stdin_, out)) {
      if (out >= 0) ::close(out);
      throw std::runtime_error(err.message());
    }
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    if (port != 0) {
      ::close(out);
      // Ready once it answers a handshake for the torrent: a client still checking its data may
      // listen and yet hang up on peers.
      while (std::chrono::steady_clock::now() < deadline) {
        // Plain is tried first, then encrypted, each on a connection of its own, since a client
        // that refused one form can't be asked again on the same stream. port_ is set only on
        // success and stays 0 until then.
        if (answersHandshake(port, false) || answersHandshake(port, true)) {
          port_ = port;
          return;
        }
        std::this_thread::sleep_for(100ms);
      }
      throw std::runtime_error(program + " does not listen");
    }
    // Waits for the line under the same 30 s deadline as the probing branch above.
    auto line = ReadLine(out, deadline);
    ::close(out);
    if (!line) throw std::runtime_error("seeder not ready: " + line.error().message());
    if (line->rfind("ready ", 0) != 0) throw std::runtime_error("seeder not ready: " + *line);
    // For a line such as "ready 51413 x", substr(6) leaves "51413 x" and stoi stops at the space,
    // giving 51413.
    port_ = static_cast<std::uint16_t>(std::stoi(line->substr(6)));
  }

  // Whether the client on port answers a handshake for the torrent, plain or (a client that
  // requires it) inside stream encryption.
  bool answersHandshake(std::uint16_t port, bool encrypted) const {
    auto probe = DialLoopback(port);
    if (!probe) return false;
    types::PeerID id{};
    // Exactly the 20 bytes of a peer ID. The copy has no bounds check, so a longer text would run
    // past the array.
    const std::string_view text = "-PR0001-readyprobe00";
    std::copy(text.begin(), text.end(), id.begin());
    if (!encrypted) return pp::Handshake(**probe, infoHash_, id, pp::PeerExtensionBits{}).has_value();
    // Every supported method is offered and the client picks one. The BitTorrent handshake then
    // has to go through enc->Stream, as the raw connection may now carry enciphered bytes.
    auto enc = mse::InitiateHandshake(**probe, infoHash_, {}, mse::AllSupportedCrypto);
    return enc && pp::Handshake(*enc->Stream, infoHash_, id, pp::PeerExtensionBits{}).has_value();
  }

  infohash::T infoHash_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string dir_;
  std::uint16_t port_ = 0;
};

// A name other than these three matches no branch and leaves the client's default policy in place,
// so a misspelt case would run in the wrong mode without any error.
void setEncryption(ClientConfig& cfg, const std::string& policy) {
  if (policy == "disabled") cfg.HeaderObfuscationPolicy_ = {false, false};
  if (policy == "preferred") cfg.HeaderObfuscationPolicy_ = {false, true};
  if (policy == "required") cfg.HeaderObfuscationPolicy_ = {true, true};
}

TEST(LibtorrentDownload, MultiFileTorrentWithEveryEncryptionPolicy) {
  const auto& f = multiFileTorrent();
  // Our policy, and the seeder's.
  const std::pair<std::string, std::string> cases[] = {
      {"disabled", "disabled"}, {"preferred", "enabled"}, {"required", "forced"}};
  for (const auto& [ours, theirs] : cases) {
    SCOPED_TRACE(ours);
    // Seeder and leecher are both new in each round, so no piece fetched under one policy can
    // complete the download under the next.
    auto seeder = TorrentSeeder::libtorrent(f, theirs);
    auto leecher = startDownloadClient(f, false, false, [&](ClientConfig& c) { setEncryption(c, ours); });
    leecher->addPeer(seeder->port());
    ASSERT_TRUE(leecher->waitComplete(40s)) << leecher->completed() << " of " << f.info.NumPieces();
    // Compared inside EXPECT_TRUE because EXPECT_EQ would try to print both buffers, megabytes of
    // them, on a mismatch.
    EXPECT_TRUE(leecher->readAll() == f.data);
  }
}

TEST(LibtorrentDownload, OverUtpOnly) {
  const auto& f = multiFileTorrent();
  for (const std::string encryption : {"disabled", "forced"}) {
    SCOPED_TRACE(encryption);
    auto seeder = TorrentSeeder::libtorrent(f, encryption, 0, "utp");
    auto leecher = startDownloadClient(f, false, false, [&](ClientConfig& c) {
      // With TCP off here and the seeder started for "utp", a completed download can't have fallen
      // back to TCP. The seeder's "forced" is called "required" in setEncryption, hence the
      // translation below.
      c.DisableTCP = true;
      c.DisableUTP = false;
      setEncryption(c, encryption == "forced" ? "required" : "disabled");
    });
    leecher->addPeer(seeder->port());
    ASSERT_TRUE(leecher->waitComplete(60s)) << leecher->completed() << " of " << f.info.NumPieces() << "\n"
                                            << leecher->status();
    EXPECT_TRUE(leecher->readAll() == f.data);
  }
}

void downloadFrom(const FixtureTorrent& f, TorrentSeeder& seeder) {
  // No configuration callback is given, so the client runs with the encryption policy the fixture
  // starts it with. The ASSERT below returns from this helper only, which is harmless as both
  // callers end with this call.
  auto leecher = startDownloadClient(f, false);
  leecher->addPeer(seeder.port());
  ASSERT_TRUE(leecher->waitComplete(40s)) << leecher->completed() << " of " << f.info.NumPieces() << "\n"
                                          << leecher->status();
  EXPECT_TRUE(leecher->readAll() == f.data);
}

TEST(OtherSeeders, Aria2) {
  const auto& f = multiFileTorrent();
  // The temporary unique_ptr lives until the end of the full expression, so the seeder keeps
  // running for the whole of downloadFrom and is killed right after it.
  downloadFrom(f, *TorrentSeeder::aria2(f));
}

TEST(OtherSeeders, Transmission) {
  const auto& f = multiFileTorrent();
  downloadFrom(f, *TorrentSeeder::transmission(f));
}

// Large downloads from transmission (which queues up to 512 requests of a peer and answers some
// with a reject) in each encryption mode both accept: they must not stall.
struct TransmissionCase {
  const char* name;
  // A policy name for setEncryption, while theirs is a transmission-cli flag passed on as it
  // stands.
  const char* ours;
  const char* theirs;
  std::int64_t mib;
};

class TransmissionDownload : public ::testing::TestWithParam<TransmissionCase> {};

TEST_P(TransmissionDownload, Completes) {
  const auto& c = GetParam();
  const std::int64_t length = c.mib << 20;
  // For 32 MiB this gives 128 full pieces. The second file starts at byte 33,254,431, in the
  // middle of piece 126, so one piece has to be written across the file boundary.
  const auto f = makeTorrent(patternBytes(static_cast<std::size_t>(length), 17), 256 << 10,
                             {length - 300'001, 300'001}, "big");
  auto seeder = TorrentSeeder::transmission(f, c.theirs);
  auto leecher = startDownloadClient(f, false, false, [&](ClientConfig& cfg) { setEncryption(cfg, c.ours); });
  const auto start = std::chrono::steady_clock::now();
  leecher->addPeer(seeder->port());
  // transmission unchokes a new peer only at its next periodic rechoke; the transfer is timed
  // from the first block on.
  // Both waits end inside ctest's time limit, so that a stall fails here with the status text.
  while (std::chrono::steady_clock::now() - start < 40s) {
    {
      // The counter is read under the client lock, in a block of its own so that the lock is
      // released before the sleep. Holding it while sleeping would keep the client from making
      // progress.
      std::lock_guard lock(leecher->cl->_mu);
      if (leecher->t->stats.BytesReadUsefulData.Int64() > 0) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  // Accurate to about the 10 ms polling interval. If no block came within 40 s this is simply the
  // end of that wait, and waitComplete still gets its 70 s, so the two waits together take at most
  // about 110 s.
  const auto firstBlock = std::chrono::steady_clock::now();
  ASSERT_TRUE(leecher->waitComplete(70s)) << leecher->completed() << " of " << f.info.NumPieces() << "\n"
                                           << leecher->status();
  const auto end = std::chrono::steady_clock::now();
  const double total = std::chrono::duration<double>(end - start).count();
  const double transfer = std::chrono::duration<double>(end - firstBlock).count();
  RecordProperty("seconds", std::to_string(total));
  RecordProperty("transfer_seconds", std::to_string(transfer));
  std::printf("%s: %lld MiB in %.2f s, %.2f s from the first block\n", c.name, static_cast<long long>(c.mib), total,
              transfer);
  EXPECT_TRUE(leecher->readAll() == f.data);
}

// The name of each case becomes part of the test's name, so it has to be unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Modes, TransmissionDownload,
    ::testing::Values(TransmissionCase{"plain32", "disabled", "-et", 32},
                      TransmissionCase{"preferred32", "preferred", "-ep", 32},
                      TransmissionCase{"required32", "required", "-er", 32},
                      TransmissionCase{"plain64", "disabled", "-et", 64},
                      TransmissionCase{"preferred64", "preferred", "-ep", 64},
                      TransmissionCase{"required64", "required", "-er", 64}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LibtorrentDownload, MagnetFetchesMetadataThenData) {
  const auto& f = multiFileTorrent();
  auto seeder = TorrentSeeder::libtorrent(f, "enabled");
  auto leecher = startDownloadClient(f, false, true);
  leecher->addPeer(seeder->port());
  // The leecher starts without the info dictionary, and until that has arrived it knows neither
  // the pieces nor the files. Waiting for it separately shows which of the two stages failed.
  ASSERT_TRUE(leecher->t->GotInfo()->waitFor(30s));
  ASSERT_TRUE(leecher->waitComplete(40s)) << leecher->completed() << " of " << f.info.NumPieces();
  EXPECT_TRUE(leecher->readAll() == f.data);
  std::lock_guard lock(leecher->cl->_mu);
  // The bytes must match exactly, not just decode to the same dictionary, because the info hash is
  // taken over them.
  EXPECT_EQ(leecher->t->metadataBytes, f.infoBytes);
}

TEST(LibtorrentDownload, SeederVanishingMidDownload) {
  const auto& f = multiFileTorrent();
  // Slow enough that the download is under way, not over, when the first one goes.
  auto first = TorrentSeeder::libtorrent(f, "enabled", 1 << 20);
  auto second = TorrentSeeder::libtorrent(f, "enabled", 1 << 20);
  auto leecher = startDownloadClient(f, false);
  leecher->addPeer(first->port());
  leecher->addPeer(second->port());
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (leecher->completed() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  // Guards the premise of the test: if all 17 pieces were already here, stopping the first seeder
  // would prove nothing. It also runs when the loop above ended by timeout.
  ASSERT_LT(leecher->completed(), f.info.NumPieces());
  // Whatever was still being requested from the first seeder has to be asked for again from the
  // second, or the wait below runs out.
  first->stop();
  ASSERT_TRUE(leecher->waitComplete(50s)) << leecher->completed() << " of " << f.info.NumPieces();
  EXPECT_TRUE(leecher->readAll() == f.data);
}

// A peer of our own that offers the metadata and lies about it: a size it does not have, pieces
// that do not hash to the info hash, or a size beyond any info dictionary. It serves exactly one
// connection and notes whether the other side hung up on it.
class LyingMetadataPeer {
 public:
  enum class Lie { wrongSize, badPieces, oversized };

  // The socket is listening before the constructor returns, so a leecher can connect even if the
  // thread has not reached accept yet. The thread starts last because serve reads fd_ right away.
  LyingMetadataPeer(const FixtureTorrent& f, Lie lie) : f_(f), lie_(lie) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
      throw std::runtime_error("listen failed");
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting down the listening socket wakes serve if it is still in poll, so the join need not
  // sit out the 30 s. The descriptor is closed only after the join, so that its number can't be
  // reused while the thread holds it. An accepted connection is not affected: there serve ends
  // when the leecher hangs up or the deadline passes.
  ~LyingMetadataPeer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  bool handshaken() const { return handshaken_; }
  bool droppedByLeecher() const { return dropped_; }
  int piecesSent() const { return piecesSent_; }

 private:
  std::int64_t announcedSize() const {
    switch (lie_) {
      case Lie::wrongSize:
        // More than one 16 KiB metadata piece, so the announced piece count is always higher than
        // the true one.
        return static_cast<std::int64_t>(f_.infoBytes.size()) + 20000;
      case Lie::badPieces:
        return static_cast<std::int64_t>(f_.infoBytes.size());
      case Lie::oversized:
        // 16,777,217, one byte above 16 MiB.
        return (16 << 20) + 1;
    }
    return 0;
  }
  void serve() {
    pollfd p{fd_, POLLIN, 0};
    // Gives up after 30 s without a connection, leaving handshaken_ false, which the test then
    // reports.
    if (::poll(&p, 1, 30000) <= 0) return;
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    FdStream s(c);
    s.SetDeadline(std::chrono::steady_clock::now() + 30s);
    pp::PeerExtensionBits bits{};
    // Announces the extension protocol; metadata is offered and requested only through it.
    bits.SetBit(pp::ExtensionBitLtep, true);
    types::PeerID id{};
    const std::string_view text = "-LY0001-lyingpeer000";
    std::copy(text.begin(), text.end(), id.begin());
    if (!pp::Handshake(s, f_.infoHash, id, bits)) return;
    pp::ExtendedHandshakeMessage hs;
    // 3 is the ID under which this peer wants to receive metadata messages. Replies use the ID the
    // leecher chose for itself, picked up in the loop below.
    hs.M = {{std::string(pp::ExtensionNameMetadata), 3}};
    hs.MetadataSize = announcedSize();
    send(s, extended(0, bencode::MustMarshal(hs)));
    handshaken_ = true;
    pp::ExtensionNumber theirMetadata = 0;
    io::BufferedReader buffered(s);
    pp::Decoder d{&buffered, nullptr, 1 << 20};
    for (;;) {
      pp::Message m;
      if (ostrim::Error err = d.Decode(m)) {
        // A timeout means this side's own deadline ran out with the leecher still connected. Any
        // other error is taken as the leecher having ended the connection.
        dropped_ = err != ErrTimeout();
        return;
      }
      if (m.Keepalive || m.Type != pp::MessageType::Extended) continue;
      if (m.ExtendedID == 0) {
        pp::ExtendedHandshakeMessage theirs;
        if (!bencode::Unmarshal(m.ExtendedPayload, &theirs))
          theirMetadata = theirs.M[std::string(pp::ExtensionNameMetadata)];
        continue;
      }
      pp::ExtendedMetadataRequestMsg req;
      bencode::Decoder dec(m.ExtendedPayload);
      // The message ID is not checked, so other extension messages get here too; they are skipped
      // when they don't decode or are not of the request type.
      if (dec.Decode(&req) || req.Type != pp::RequestMetadataExtensionMsgType) continue;
      pp::ExtendedMetadataRequestMsg reply{req.Piece, announcedSize(), pp::DataMetadataExtensionMsgType};
      auto payload = bencode::MustMarshal(reply);
      // The length follows from the announced size, so the reply is consistent with the lie. A
      // negative size is raised to 0, since the cast would turn it into a huge length.
      const auto n = static_cast<std::size_t>(std::max<std::int64_t>(reply.PieceSize(), 0));
      const auto junk = patternBytes(n, static_cast<std::uint32_t>(req.Piece) + 99);
      // A metadata reply is the bencoded dictionary with the raw piece bytes straight after it,
      // not a field inside it.
      payload.insert(payload.end(), junk.begin(), junk.end());
      send(s, extended(theirMetadata, payload));
      ++piecesSent_;
    }
  }
  static pp::Message extended(pp::ExtensionNumber id, std::vector<std::uint8_t> payload) {
    pp::Message m;
    m.Type = pp::MessageType::Extended;
    m.ExtendedID = id;
    m.ExtendedPayload = std::move(payload);
    return m;
  }
  // The result is dropped because a broken connection also makes the next Decode fail, and that is
  // where dropped_ is set.
  static void send(FdStream& s, const pp::Message& m) { (void)s.Write(m.MustMarshalBinary()); }

  const FixtureTorrent& f_;
  Lie lie_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  // Atomic because the serving thread writes these three while the test's thread reads them.
  std::atomic<bool> handshaken_{false};
  std::atomic<bool> dropped_{false};
  std::atomic<int> piecesSent_{0};
};

TEST(LibtorrentDownload, LyingMetadataPeersAreDroppedAndTheHonestOneServes) {
  const auto& f = multiFileTorrent();
  const std::pair<const char*, LyingMetadataPeer::Lie> cases[] = {
      {"wrong metadata_size", LyingMetadataPeer::Lie::wrongSize},
      {"pieces not hashing to the info hash", LyingMetadataPeer::Lie::badPieces},
      {"size beyond the limit", LyingMetadataPeer::Lie::oversized},
  };
  auto honest = TorrentSeeder::libtorrent(f, "enabled");
  for (const auto& [name, lie] : cases) {
    SCOPED_TRACE(name);
    LyingMetadataPeer liar(f, lie);
    // The liar speaks plain BitTorrent only.
    auto leecher = startDownloadClient(f, false, true, [](ClientConfig& c) { setEncryption(c, "disabled"); });
    leecher->addPeer(liar.port());
    // The liar is the first to offer the metadata.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!liar.handshaken() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(liar.handshaken());
    // handshaken only says that the offer was sent. The pause gives the leecher time to read it
    // before the honest seeder can make its own.
    std::this_thread::sleep_for(200ms);
    leecher->addPeer(honest->port());
    ASSERT_TRUE(leecher->t->GotInfo()->waitFor(30s));
    ASSERT_TRUE(leecher->waitComplete(40s)) << leecher->completed() << " of " << f.info.NumPieces();
    EXPECT_TRUE(leecher->readAll() == f.data);
    EXPECT_TRUE(liar.droppedByLeecher());
    // This lie shows in the announced size alone, so the leecher has to refuse before it requests
    // a single piece.
    if (lie == LyingMetadataPeer::Lie::oversized) {
      EXPECT_EQ(liar.piecesSent(), 0);
    }
    std::lock_guard lock(leecher->cl->_mu);
    EXPECT_EQ(leecher->t->metadataBytes, f.infoBytes);
  }
}

}  // namespace
}  // namespace torrent::testing
