// One of our clients as a process, for the scenario runner: it holds one torrent (from a
// .torrent file or a magnet link) in a data directory, seeds or downloads it, and prints lines a
// runner can read, kill it in the middle of and start again:
//   listening PORT
//   progress completed=BYTES pieces=VERIFIED/TOTAL read=USEFUL_BYTES peers=ACTIVE seeders=N known=N
//   complete
// "progress" comes every --interval-ms and once more when something changed; "complete" once, when
// every piece is verified. A line "peer HOST:PORT" on standard input offers the client a peer;
// closing standard input closes the client and ends the process.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "torrent/client.h"
#include "torrent/client_config.h"
#include "torrent/dht/server.h"
#include "torrent/log/cell.h"
#include "torrent/metainfo/metainfo.h"
#include "torrent/net/ip.h"
#include "torrent/rate/rate.h"
#include "torrent/storage/file.h"
#include "torrent/torrent.h"

namespace torrent {
namespace {

struct options {
  std::string torrentFile;
  std::string magnet;
  std::string dataDir;
  std::string listen = "127.0.0.1:0";
  std::vector<std::string> trackers;
  std::vector<std::string> dhtNodes;
  std::vector<std::string> peers;
  std::vector<std::string> webseeds;
  bool seed = false;
  std::string encryption = "enabled";  // enabled, required or disabled
  int intervalMs = 250;
  double uploadRate = 0;  // bytes per second, 0 for no limit
};

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr,
               "scenario_peer: %s\n"
               "usage: scenario_peer (--torrent FILE | --magnet URI) --data DIR [--listen HOST:PORT]\n"
               "  [--tracker URL]... [--dht-node HOST:PORT]... [--peer HOST:PORT]... [--webseed URL]...\n"
               "  [--seed] [--encryption enabled|required|disabled] [--interval-ms N] [--upload-rate BYTES]\n",
               why.c_str());
  std::exit(2);
}

options parse(int argc, char** argv) {
  options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--torrent") o.torrentFile = value();
    else if (a == "--magnet") o.magnet = value();
    else if (a == "--data") o.dataDir = value();
    else if (a == "--listen") o.listen = value();
    else if (a == "--tracker") o.trackers.push_back(value());
    else if (a == "--dht-node") o.dhtNodes.push_back(value());
    else if (a == "--peer") o.peers.push_back(value());
    else if (a == "--webseed") o.webseeds.push_back(value());
    else if (a == "--seed") o.seed = true;
    else if (a == "--encryption") o.encryption = value();
    else if (a == "--interval-ms") o.intervalMs = std::atoi(value().c_str());
    else if (a == "--upload-rate") o.uploadRate = std::atof(value().c_str());
    else usage("unknown argument " + a);
  }
  if (o.torrentFile.empty() == o.magnet.empty()) usage("exactly one of --torrent and --magnet");
  if (o.dataDir.empty()) usage("--data is required");
  if (o.encryption != "enabled" && o.encryption != "required" && o.encryption != "disabled") {
    usage("bad --encryption " + o.encryption);
  }
  if (o.intervalMs <= 0) usage("bad --interval-ms");
  if (o.uploadRate < 0) usage("bad --upload-rate");
  return o;
}

std::vector<KrpcNodeAddr> dhtNodes(const std::vector<std::string>& texts) {
  std::vector<KrpcNodeAddr> out;
  for (const std::string& t : texts) {
    const auto colon = t.rfind(':');
    const auto ip = net::ParseIP(t.substr(0, colon));
    if (colon == std::string::npos || !ip) usage("bad --dht-node " + t);
    out.push_back(KrpcNodeAddr{*ip, std::atoi(t.c_str() + colon + 1)});
  }
  return out;
}

std::shared_ptr<ClientConfig> config(const options& o) {
  auto cfg = NewDefaultClientConfig();
  if (Error err = cfg->SetListenAddr(o.listen)) usage("bad --listen: " + err.message());
  cfg->NoDefaultPortForwarding = true;
  cfg->DisableUTP = true;
  cfg->DataDir = o.dataDir;
  cfg->Seed = true;
  if (o.encryption == "required") cfg->HeaderObfuscationPolicy_ = {true, true};
  if (o.encryption == "disabled") cfg->HeaderObfuscationPolicy_ = {true, false};
  if (o.uploadRate > 0) {
    cfg->UploadRateLimiter = std::make_shared<rate::Limiter>(o.uploadRate, 256 << 10);
  }
  cfg->NoDHT = o.dhtNodes.empty();
  if (!cfg->NoDHT) {
    const auto nodes = dhtNodes(o.dhtNodes);
    cfg->DhtStartingNodes = [nodes](const std::string&) -> StartingNodesGetter {
      return [nodes] { return Result<std::vector<KrpcNodeAddr>>(nodes); };
    };
    // Every node of a run shares the loopback address, and with it one rate-limit bucket.
    cfg->ConfigureBrenvikDhtServer = [](dht::ServerConfig& c) {
      c.PacketsPerSecondPerAddr = 1e6;
      c.PacketBurstPerAddr = 1e6;
    };
  }
  return cfg;
}

Result<TorrentSpec> spec(const options& o) {
  TorrentSpec s;
  if (!o.magnet.empty()) {
    auto m = TorrentSpecFromMagnetUri(o.magnet);
    if (!m) return std::unexpected(m.error());
    s = std::move(*m);
  } else {
    auto mi = metainfo::LoadFromFile(o.torrentFile);
    if (!mi) return std::unexpected(mi.error());
    auto [fromFile, err] = TorrentSpecFromMetaInfoErr(*mi);
    if (err) return std::unexpected(err);
    s = std::move(fromFile);
  }
  for (const std::string& t : o.trackers) s.Trackers.push_back({t});
  s.Webseeds.insert(s.Webseeds.end(), o.webseeds.begin(), o.webseeds.end());
  s.PeerAddrs.insert(s.PeerAddrs.end(), o.peers.begin(), o.peers.end());
  // The default: completion kept in the data directory, so a restart resumes.
  s.Storage = storage::NewFile(o.dataDir);
  return s;
}

// Waits up to timeoutMs for standard input: false once it is closed, else true after handling
// the whole lines that came.
bool serveInput(Client& cl, Torrent& t, std::string& pending, int timeoutMs) {
  pollfd p{0, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return true;
  char buf[512];
  const ssize_t n = ::read(0, buf, sizeof buf);
  if (n <= 0) return false;
  pending.append(buf, static_cast<std::size_t>(n));
  for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
    const std::string line = pending.substr(0, nl);
    pending.erase(0, nl + 1);
    if (line.starts_with("peer ")) {
      std::lock_guard lock(cl._mu);
      t.addPeer(StringAddr{line.substr(5)}, true);
    }
  }
  return true;
}

int run(const options& o) {
  auto made = Client::New(config(o));
  if (!made) {
    std::fprintf(stderr, "scenario_peer: %s\n", made.error().message().c_str());
    return 1;
  }
  std::shared_ptr<Client> cl = *made;
  auto s = spec(o);
  if (!s) {
    std::fprintf(stderr, "scenario_peer: %s\n", s.error().message().c_str());
    cl->Close();
    return 1;
  }
  auto added = cl->AddTorrentSpec(*s);
  if (added.err) {
    std::fprintf(stderr, "scenario_peer: %s\n", added.err.message().c_str());
    cl->Close();
    return 1;
  }
  std::shared_ptr<Torrent> t = added.t;
  std::printf("listening %d\n", cl->LocalPort());
  std::fflush(stdout);
  bool wanted = false;
  bool complete = false;
  std::string last;
  std::string input;
  auto lastPrint = std::chrono::steady_clock::now();
  for (;;) {
    if (!wanted && t->GotInfo()->isSet()) {
      if (!o.seed) t->DownloadAll();
      wanted = true;
    }
    const TorrentStats st = t->Stats();
    const int total = wanted ? t->NumPieces() : 0;
    const std::string line =
        "progress completed=" + std::to_string(wanted ? t->BytesCompleted() : 0) +
        " pieces=" + std::to_string(st.PiecesComplete) + "/" + std::to_string(total) +
        " read=" + std::to_string(st.ConnStats_.BytesReadUsefulData.Int64()) +
        " peers=" + std::to_string(st.ActivePeers) + " seeders=" + std::to_string(st.ConnectedSeeders) +
        " known=" + std::to_string(st.TotalPeers);
    const auto now = std::chrono::steady_clock::now();
    if (line != last || now - lastPrint >= std::chrono::milliseconds(o.intervalMs)) {
      std::printf("%s\n", line.c_str());
      last = line;
      lastPrint = now;
    }
    if (!complete && wanted && total > 0 && st.PiecesComplete == total) {
      complete = true;
      std::printf("complete\n");
    }
    std::fflush(stdout);
    if (!serveInput(*cl, *t, input, o.intervalMs)) break;
  }
  for (const Error& err : cl->Close()) std::fprintf(stderr, "scenario_peer: close: %s\n", err.message().c_str());
  return 0;
}

}  // namespace
}  // namespace torrent

int main(int argc, char** argv) { return torrent::run(torrent::parse(argc, argv)); }
