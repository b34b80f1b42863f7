#include "torrent/client_config.h"

#include "base/format.h"
#include "torrent/dht/bootstrap.h"
#include "torrent/webtorrent/webrtc/webrtc.h"

namespace torrent {

Error ClientConfig::SetListenAddr(std::string_view addr) {
  const auto hp = net::SplitHostPort(addr);
  if (!hp) return ostrim::Errorf("address %s: missing port in address", addr);
  const auto port = net::ParseUintPrefixed(hp->port, 0x7fffffffffffffffull);
  if (!port) return ostrim::Errorf("parsing port %q: invalid syntax", hp->port);
  ListenHost = [host = hp->host](std::string_view) { return host; };
  ListenPort = static_cast<int>(*port);
  return nullptr;
}

std::shared_ptr<ClientConfig> NewDefaultClientConfig() {
  auto cfg = std::make_shared<ClientConfig>();
  cfg->ListenHost = [](std::string_view) { return std::string(); };
  // The public routers, resolved when a server bootstraps; clients that must stay off the
  // Internet (tests) replace this.
  cfg->DhtStartingNodes = [](const std::string& network) -> StartingNodesGetter {
    return [v6 = network == "udp6"]() -> Result<std::vector<KrpcNodeAddr>> {
      auto got = dht::ResolveHostPorts(dht::DefaultBootstrapHostPorts(), v6);
      if (!got) return std::unexpected(got.error());
      std::vector<KrpcNodeAddr> out;
      for (const auto& a : *got) out.push_back(KrpcNodeAddr{a.ip, a.port});
      return out;
    };
  };
  cfg->UploadRateLimiter = std::make_shared<rate::Limiter>(rate::Inf, 0);
  cfg->DownloadRateLimiter = std::make_shared<rate::Limiter>(rate::Inf, 0);
  cfg->DialRateLimiter = std::make_shared<rate::Limiter>(10, 10);
  cfg->CryptoSelector = [](CryptoMethod provided) {
    // Encryption when the initiator offers it: it chose to.
    return (provided & mse::CryptoMethodRC4) ? mse::CryptoMethodRC4 : mse::CryptoMethodPlaintext;
  };
  cfg->Extensions.SetBit(peer_protocol::ExtensionBitLtep, true);
  cfg->Extensions.SetBit(peer_protocol::ExtensionBitFast, true);
  cfg->Extensions.SetBit(peer_protocol::ExtensionBitDht, true);
  // The stack starts its thread with the first peer connection, so clients that never meet a
  // WebSocket tracker pay nothing for it.
  cfg->WebRtc = webtorrent::NewWebRtc();
  return cfg;
}

}  // namespace torrent
