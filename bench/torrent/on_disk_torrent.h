#pragma once
// What the loopback transfer benchmarks share: a torrent written to disk once per process, the
// CPU time this process has spent, and the transport a benchmark runs over.

#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "seeder.h"
#include "torrent/client_config.h"
#include "torrent_fixture.h"

namespace torrent::testing {

// The benchmark's argument: 0 for TCP, 1 for uTP.
inline std::string transportOf(const benchmark::State& state) { return state.range(0) ? "utp" : "tcp"; }

// Our client speaking the transport alone.
inline void useTransportOnly(ClientConfig& cfg, const std::string& transport) {
  cfg.DisableTCP = transport == "utp";
  cfg.DisableUTP = transport == "tcp";
}

inline double processCpuSeconds() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// data.bin and data.bin.torrent in a temporary directory, removed when destroyed. Only the
// torrent's info is kept in memory, not its bytes.
struct OnDiskTorrent {
  std::string dir;
  FixtureTorrent f;
  OnDiskTorrent(const std::string& dirPrefix, std::int64_t length, std::int64_t pieceLength, std::uint32_t seed) {
    std::string tmpl = "/tmp/" + dirPrefix + "-XXXXXX";
    dir = ::mkdtemp(tmpl.data());
    f = makeTorrent(patternBytes(static_cast<std::size_t>(length), seed), pieceLength, {}, "data.bin");
    std::ofstream(dir + "/data.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(f.data.data()), static_cast<std::streamsize>(f.data.size()));
    std::ofstream t(dir + "/data.bin.torrent", std::ios::binary);
    t << "d4:info";
    t.write(reinterpret_cast<const char*>(f.infoBytes.data()), static_cast<std::streamsize>(f.infoBytes.size()));
    t << "e";
    f.data.clear();
    f.data.shrink_to_fit();
  }
  ~OnDiskTorrent() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  OnDiskTorrent(const OnDiskTorrent&) = delete;
  OnDiskTorrent& operator=(const OnDiskTorrent&) = delete;
};

// A python3-libtorrent seeder of d, over plain connections of the transport given (tcp or utp).
inline ostrim::Result<std::unique_ptr<LibtorrentSeeder>> startPlainSeeder(const OnDiskTorrent& d,
                                                                          const std::string& transport = "tcp") {
  SeederOptions so;
  so.encryption = "disabled";
  so.transport = transport;
  const ExistingTorrent existing{d.dir + "/data.bin.torrent", d.dir};
  return LibtorrentSeeder::Start(so, &existing);
}

}  // namespace torrent::testing
