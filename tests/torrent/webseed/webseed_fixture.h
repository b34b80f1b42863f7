#pragma once
// Web-seed downloads on loopback: torrents laid out as a web server holds them, and a client
// wanting all of a torrent from given web seeds.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../download_fixture.h"
#include "torrent/webseed/peer.h"

namespace torrent::testing {

using namespace std::chrono_literals;

// f with its files renamed to paths (one per file, in order).
inline FixtureTorrent renamed(FixtureTorrent f, const std::vector<std::vector<std::string>>& paths) {
  for (std::size_t i = 0; i < paths.size(); ++i) f.info.Files[i].Path = paths[i];
  f.infoBytes = bencode::MustMarshal(f.info);
  f.infoHash = infohash::HashBytes(f.infoBytes);
  return f;
}

// The torrent's files under root as a web seed lays them out: root/name, or root/name/path...
inline void writeFiles(const FixtureTorrent& f, const std::string& root) {
  std::size_t off = 0;
  for (const auto& fi : f.info.UpvertedFiles()) {
    std::filesystem::path p = std::filesystem::path(root) / f.info.Name;
    for (const auto& c : fi.Path) p /= c;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.data.data() + off), static_cast<std::streamsize>(fi.Length));
    off += static_cast<std::size_t>(fi.Length);
  }
}

struct TempDir {
  TempDir() {
    char t[] = "/tmp/ostrim-webseed-XXXXXX";
    if (!::mkdtemp(t)) throw std::runtime_error("mkdtemp failed");
    path = t;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

// A client wanting all of f, with web seeds at urls and no other peer.
inline std::unique_ptr<DownloadClient> downloadFrom(const FixtureTorrent& f, const std::vector<std::string>& urls,
                                             const std::vector<WebseedOpt>& opts = {}) {
  auto dc = startDownloadClient(f, false);
  dc->t->AddWebSeeds(urls, opts);
  return dc;
}

inline void expectDownloaded(DownloadClient& dc, const FixtureTorrent& f) {
  ASSERT_TRUE(dc.waitComplete(60s)) << dc.status();
  EXPECT_TRUE(dc.readAll() == f.data);
}

}  // namespace torrent::testing
