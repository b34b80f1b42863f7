#pragma once
// Runs tests/torrent/interop/libtorrent_seeder.py: a python3-libtorrent session that seeds one
// small torrent on 127.0.0.1 on a port of its own choosing, until this object is destroyed.

#include <sys/types.h>

#include <cstdint>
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
};

class LibtorrentSeeder {
 public:
  // Starts the seeder and waits (at most 30 s) for it to listen.
  static ostrim::Result<std::unique_ptr<LibtorrentSeeder>> Start(const SeederOptions& opts);
  // Stops the seeder: closes its input, then kills it if it lingers.
  ~LibtorrentSeeder();
  LibtorrentSeeder(const LibtorrentSeeder&) = delete;
  LibtorrentSeeder& operator=(const LibtorrentSeeder&) = delete;

  std::uint16_t Port() const { return port_; }
  const infohash::T& InfoHash() const { return infoHash_; }
  int NumPieces() const { return numPieces_; }
  // The directory holding data.bin and data.bin.torrent.
  const std::string& Dir() const { return dir_; }

 private:
  LibtorrentSeeder() = default;
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  std::string dir_;
  std::uint16_t port_ = 0;
  infohash::T infoHash_{};
  int numPieces_ = 0;
};

}  // namespace torrent::testing
