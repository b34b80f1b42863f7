#pragma once
// Runs the python3-libtorrent peers of tests/torrent/interop on 127.0.0.1, each on a port of its
// own choosing, until the object is destroyed: libtorrent_seeder.py seeds one small torrent of
// its own, libtorrent_leecher.py downloads a given torrent from one given peer.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "torrent/types/infohash/infohash.h"

namespace torrent::testing {

struct SeederOptions {
  std::string encryption = "enabled";  // forced, enabled or disabled
  std::string level = "both";          // plaintext, rc4 or both
  std::int64_t length = 5 * 16384 + 1000;
  std::int64_t pieceLength = 16384;
  std::string transport = "tcp";       // tcp or utp: the only one it speaks
};

// A torrent already on disk, for the seeder to seed instead of making one.
struct ExistingTorrent {
  std::string torrentPath;
  std::string dataDir;
};

class LibtorrentSeeder {
 public:
  // Starts the seeder and waits (at most 30 s) for it to listen.
  static ostrim::Result<std::unique_ptr<LibtorrentSeeder>> Start(const SeederOptions& opts,
                                                                 const ExistingTorrent* existing = nullptr);
  // Stops the seeder: closes its input, then kills it if it lingers.
  ~LibtorrentSeeder();
  LibtorrentSeeder(const LibtorrentSeeder&) = delete;
  LibtorrentSeeder& operator=(const LibtorrentSeeder&) = delete;

  std::uint16_t Port() const { return port_; }
  const infohash::T& InfoHash() const { return infoHash_; }
  int NumPieces() const { return numPieces_; }
  // The directory holding data.bin and data.bin.torrent.
  const std::string& Dir() const { return dir_; }
  pid_t Pid() const { return pid_; }

 private:
  LibtorrentSeeder() = default;
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  std::string dir_;
  std::uint16_t port_ = 0;
  infohash::T infoHash_{};
  int numPieces_ = 0;
};

struct LeecherOptions {
  // The bencoded info dictionary of the torrent to download.
  std::vector<std::uint8_t> infoBytes;
  // The peer on 127.0.0.1 the leecher connects to (0: none, it waits to be dialled).
  std::uint16_t peerPort = 0;
  std::string encryption = "enabled";  // forced, enabled or disabled
  std::string level = "both";          // plaintext, rc4 or both
  int timeoutSeconds = 40;
  std::string transport = "tcp";       // tcp or utp: the only one it speaks
};

struct LeecherResult {
  std::int64_t bytes = 0;  // payload downloaded
  double seconds = 0;      // from the first connect to the last piece verified
  double cpuSeconds = 0;   // the leecher's own CPU time meanwhile
};

class LibtorrentLeecher {
 public:
  // Starts the leecher and waits (at most 30 s) for it to listen.
  static ostrim::Result<std::unique_ptr<LibtorrentLeecher>> Start(const LeecherOptions& opts);
  ~LibtorrentLeecher();
  LibtorrentLeecher(const LibtorrentLeecher&) = delete;
  LibtorrentLeecher& operator=(const LibtorrentLeecher&) = delete;

  // Waits until every piece is downloaded and verified; an error when the leecher gave up.
  ostrim::Result<LeecherResult> Wait(std::chrono::seconds timeout);
  std::uint16_t Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  // Where the downloaded files are.
  std::string DataDir() const { return dir_ + "/data"; }

 private:
  LibtorrentLeecher() = default;
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  std::string dir_;
  std::uint16_t port_ = 0;
};

// A libtorrent session in a torrent without data, connected to the given ports of 127.0.0.1, that
// reports every peer it gets connected to and how it learnt of it.
class LibtorrentSwarmPeer {
 public:
  // Starts the peer and waits (at most 30 s) for it to listen.
  static ostrim::Result<std::unique_ptr<LibtorrentSwarmPeer>> Start(const std::vector<std::uint8_t>& infoBytes,
                                                                    const std::vector<std::uint16_t>& connect);
  ~LibtorrentSwarmPeer();
  LibtorrentSwarmPeer(const LibtorrentSwarmPeer&) = delete;
  LibtorrentSwarmPeer& operator=(const LibtorrentSwarmPeer&) = delete;

  // Waits until the peer reports a connection to port whose source bits include source (0: any);
  // false at the timeout.
  bool WaitPeer(std::uint16_t port, int source, std::chrono::seconds timeout);
  std::uint16_t Port() const { return port_; }

 private:
  LibtorrentSwarmPeer() = default;
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  std::string dir_;
  std::uint16_t port_ = 0;
  // (port, source bits) reported so far.
  std::vector<std::pair<std::uint16_t, int>> seen_;
};

// libtorrent's source bit for peers learnt by peer exchange.
inline constexpr int kLibtorrentSourcePex = 4;

// An HTTP tracker on host that names one peer, host:peerPort, to every announce.
class StaticTracker {
 public:
  static ostrim::Result<std::unique_ptr<StaticTracker>> Start(std::uint16_t peerPort,
                                                              const std::string& host = "127.0.0.1");
  ~StaticTracker();
  StaticTracker(const StaticTracker&) = delete;
  StaticTracker& operator=(const StaticTracker&) = delete;
  std::string AnnounceURL() const { return "http://" + host_ + ":" + std::to_string(port_) + "/announce"; }

 private:
  StaticTracker() = default;
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  std::string host_;
  std::uint16_t port_ = 0;
};

// Writes a metainfo file at path: the info dictionary's bytes under the tracker's announce URL.
void WriteTorrentFile(const std::string& path, const std::string& announceURL, const std::vector<std::uint8_t>& infoBytes);

// Starts a program (args[0] a path) whose standard input and output become pipes of ours.
ostrim::Error SpawnPiped(std::vector<std::string> args, pid_t& pid, int& stdinFd, int& stdoutFd);

// Reads one line from fd, waiting at most until the deadline; an error when the writer closes first.
ostrim::Result<std::string> ReadLine(int fd, std::chrono::steady_clock::time_point deadline);

// Runs a program (args[0] a path) with no input or output until it exits, giving its exit
// status, or until done() (polled, when given) says the test has what it needs: the program is
// then stopped and the result is 0.
ostrim::Result<int> RunUntil(std::vector<std::string> args, const std::function<bool()>& done,
                             std::chrono::seconds timeout);

}  // namespace torrent::testing
