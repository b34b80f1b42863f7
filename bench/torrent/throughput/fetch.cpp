// A small command over the engine for the throughput runs: downloads one torrent from the peers
// given and exits once every piece is verified, or seeds it from data already on disk until its
// standard input closes.
//
//   fetch --torrent F --dir D [--peer HOST:PORT]... [--seed] [--encryption off|required]
//         [--transport tcp|utp] [--timeout SECONDS]
//
// Leeching it prints "complete <bytes> <seconds>" (from the first dial to the last verified
// piece) and exits 0, or "timeout <bytes completed>" and exits 1, the client's status text on
// standard error. Seeding it prints "ready <port>" once it accepts peers. Nothing else is written
// to standard output.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "torrent/client.h"
#include "torrent/metainfo/metainfo.h"
#include "torrent/storage/completion.h"
#include "torrent/storage/file.h"

namespace {

struct Options {
  std::string torrentPath;
  std::string dir;
  std::vector<std::string> peers;
  bool seed = false;
  bool encrypt = false;
  std::string transport = "tcp";
  int timeoutSeconds = 600;
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr,
               "fetch: %s\nusage: fetch --torrent F --dir D [--peer HOST:PORT]... [--seed] "
               "[--encryption off|required] [--transport tcp|utp] [--timeout SECONDS]\n",
               why);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(("no value after " + a).c_str());
      return argv[++i];
    };
    if (a == "--torrent") {
      o.torrentPath = value();
    } else if (a == "--dir") {
      o.dir = value();
    } else if (a == "--peer") {
      o.peers.push_back(value());
    } else if (a == "--seed") {
      o.seed = true;
    } else if (a == "--encryption") {
      const auto v = value();
      if (v != "off" && v != "required") usage("--encryption is off or required");
      o.encrypt = v == "required";
    } else if (a == "--transport") {
      o.transport = value();
      if (o.transport != "tcp" && o.transport != "utp") usage("--transport is tcp or utp");
    } else if (a == "--timeout") {
      o.timeoutSeconds = std::atoi(value().c_str());
      if (o.timeoutSeconds <= 0) usage("--timeout is a positive number of seconds");
    } else {
      usage(("unknown argument " + a).c_str());
    }
  }
  if (o.torrentPath.empty() || o.dir.empty()) usage("--torrent and --dir are required");
  if (!o.seed && o.peers.empty()) usage("a download needs at least one --peer");
  return o;
}

std::shared_ptr<torrent::ClientConfig> config(const Options& o) {
  auto cfg = torrent::NewDefaultClientConfig();
  cfg->SetListenAddr("127.0.0.1:0");
  cfg->NoDefaultPortForwarding = true;
  cfg->NoDHT = true;
  cfg->DataDir = o.dir;
  cfg->Seed = o.seed;
  cfg->DisableTCP = o.transport == "utp";
  cfg->DisableUTP = o.transport == "tcp";
  // "required" is the RC4 stream throughout, the way the other clients are asked for it.
  cfg->HeaderObfuscationPolicy_ = {o.encrypt, o.encrypt};
  cfg->CryptoProvides = o.encrypt ? torrent::mse::CryptoMethodRC4 : torrent::mse::AllSupportedCrypto;
  cfg->Logger = torrent::log::Logger();
  return cfg;
}

int run(const Options& o) {
  auto mi = torrent::metainfo::LoadFromFile(o.torrentPath);
  if (!mi) {
    std::fprintf(stderr, "fetch: %s: %s\n", o.torrentPath.c_str(), mi.error().message().c_str());
    return 2;
  }
  const auto infoHash = mi->HashInfoBytes();
  auto cl = torrent::Client::New(config(o));
  if (!cl) {
    std::fprintf(stderr, "fetch: %s\n", cl.error().message().c_str());
    return 2;
  }
  auto& client = **cl;
  auto completion = torrent::storage::NewMapPieceCompletion();
  if (o.seed) {
    // The data is trusted as it lies, as a seeder started in seed mode trusts it: a check of
    // every piece first would time the disk, not the transfer.
    const auto [info, err] = mi->UnmarshalInfo();
    if (err) {
      std::fprintf(stderr, "fetch: %s\n", err.message().c_str());
      return 2;
    }
    for (int i = 0; i < info.NumPieces(); ++i) (void)completion->Set(torrent::storage::PieceKey{infoHash, i}, true);
  }
  auto t = client
               .AddTorrentOpt(torrent::AddTorrentOpts{infoHash, torrent::storage::NewFile(o.dir, completion), 0,
                                                      std::vector<std::uint8_t>(mi->InfoBytes.span().begin(),
                                                                                mi->InfoBytes.span().end())})
               .first;

  if (o.seed) {
    std::printf("ready %d\n", client.LocalPort());
    std::fflush(stdout);
    char buf[256];
    while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    client.Close();
    return 0;
  }

  t->DownloadAll();
  const auto start = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(client._mu);
    for (const auto& p : o.peers) t->addPeer(torrent::StringAddr{p}, true);
  }
  // Polled, as the other clients' runs poll: the client's condition is signalled for every chunk,
  // and a waiter on it would be woken thousands of times a second, its cost counted as ours.
  const auto deadline = start + std::chrono::seconds(o.timeoutSeconds);
  bool done = false;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    torrent::SharedClientLock lock(client._mu);
    done = t->haveAllPieces();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::int64_t bytes = t->BytesCompleted();
  if (!done) std::fputs(client.StatusText().c_str(), stderr);
  client.Close();
  if (!done) {
    std::printf("timeout %lld\n", static_cast<long long>(bytes));
    return 1;
  }
  std::printf("complete %lld %.6f\n", static_cast<long long>(bytes), seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(parse(argc, argv)); }
