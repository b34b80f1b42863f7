#pragma once
// Torrents made in memory for tests: an info over given bytes split into files, its bencoded
// bytes and info hash, and the bytes placed into a storage as a downloaded torrent would have
// them.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <mutex>
#include <stdexcept>

#include "capture_handler.h"
#include "torrent/bencode/bencode.h"
#include "torrent/client.h"
#include "torrent/metainfo/info.h"
#include "torrent/torrent.h"
#include "torrent/types/infohash/infohash.h"

namespace torrent::testing {

struct FixtureTorrent {
  metainfo::Info info;
  std::vector<std::uint8_t> infoBytes;
  infohash::T infoHash{};
  std::vector<std::uint8_t> data;
};

// Bytes whose value at i is a function of i and seed, so a misplaced byte shows.
inline std::vector<std::uint8_t> patternBytes(std::size_t n, std::uint32_t seed = 1) {
  std::vector<std::uint8_t> out(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return out;
}

// One file when fileLengths is empty, else a directory of files "f0", "f1", ...
inline FixtureTorrent makeTorrent(std::vector<std::uint8_t> data, std::int64_t pieceLength,
                                  const std::vector<std::int64_t>& fileLengths = {}, std::string name = "fixture") {
  FixtureTorrent f;
  f.data = std::move(data);
  f.info.Name = std::move(name);
  f.info.PieceLength = pieceLength;
  if (fileLengths.empty()) {
    f.info.Length = static_cast<std::int64_t>(f.data.size());
  } else {
    for (std::size_t i = 0; i < fileLengths.size(); ++i) {
      metainfo::FileInfo fi;
      fi.Length = fileLengths[i];
      fi.Path = {"f" + std::to_string(i)};
      f.info.Files.push_back(fi);
    }
  }
  for (std::size_t off = 0; off < f.data.size(); off += static_cast<std::size_t>(pieceLength)) {
    const std::size_t n = std::min(f.data.size() - off, static_cast<std::size_t>(pieceLength));
    const auto h = infohash::HashBytes(std::span<const std::uint8_t>(f.data.data() + off, n));
    f.info.Pieces.insert(f.info.Pieces.end(), h.begin(), h.end());
  }
  f.infoBytes = bencode::MustMarshal(f.info);
  f.infoHash = infohash::HashBytes(f.infoBytes);
  return f;
}

// Writes data into the torrent's storage piece by piece, as received chunks would be (the
// torrent must have its info).
inline void store(Torrent& t, const std::vector<std::uint8_t>& data) {
  for (int i = 0; i < t.NumPieces(); ++i) {
    const auto off = static_cast<std::size_t>(i * t.info->PieceLength);
    const auto n = static_cast<std::size_t>(t.pieceLength(i));
    if (Error err = t.writeChunk(i, 0, std::span<const std::uint8_t>(data.data() + off, n))) {
      throw std::runtime_error(err.message());
    }
  }
}

// A client on 127.0.0.1 only, over TCP, reaching nothing beyond the machine, seeding what it
// holds; its storage is always given, so it never writes a data directory of its own.
inline std::shared_ptr<ClientConfig> loopbackClientConfig() {
  auto cfg = NewDefaultClientConfig();
  cfg->SetListenAddr("127.0.0.1:0");
  cfg->NoDefaultPortForwarding = true;
  cfg->NoDHT = true;
  cfg->DisableUTP = true;
  cfg->DataDir = "/nonexistent-never-written";
  cfg->Seed = true;
  return cfg;
}

struct TestClient {
  explicit TestClient(int hashers = 2) {
    auto cfg = NewDefaultClientConfig();
    cfg->PieceHashersPerTorrent = hashers;
    cfg->Logger = log::Logger({capture});
    cl = std::make_unique<Client>(cfg);
  }
  std::shared_ptr<CaptureHandler> capture = std::make_shared<CaptureHandler>();
  std::unique_ptr<Client> cl;
};

}  // namespace torrent::testing
