#include "torrent/client_config.h"

#include "base/format.h"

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

void setExtensionBit(PeerExtensionBits& bits, unsigned bit, bool on) {
  const std::uint8_t mask = static_cast<std::uint8_t>(1u << (bit % 8));
  std::uint8_t& b = bits[7 - bit / 8];
  b = on ? (b | mask) : (b & ~mask);
}

std::string extensionBitsString(const PeerExtensionBits& bits) {
  static constexpr std::pair<unsigned, const char*> named[] = {
      {63, "amp"}, {43, "loc"}, {20, "ltep"}, {17, "azen2"}, {16, "azen1"}, {7, "v2"}, {2, "fast"}, {0, "dht"}};
  std::string hex;
  for (const std::uint8_t b : bits) hex += ostrim::Sprintf("%02x", b);
  PeerExtensionBits rest = bits;
  std::string list;
  auto append = [&](const std::string& s) {
    if (!list.empty()) list += ", ";
    list += s;
  };
  for (const auto& [bit, name] : named) {
    if (rest[7 - bit / 8] & (1u << (bit % 8))) {
      append(name);
      setExtensionBit(rest, bit, false);
    }
  }
  int unknown = 0;
  for (const std::uint8_t b : rest) unknown += __builtin_popcount(b);
  if (unknown) append(ostrim::Sprintf("%v unknown", unknown));
  return ostrim::Sprintf("%v (%s)", hex, list);
}

std::shared_ptr<ClientConfig> NewDefaultClientConfig() {
  auto cfg = std::make_shared<ClientConfig>();
  cfg->ListenHost = [](std::string_view) { return std::string(); };
  cfg->DhtStartingNodes = [](const std::string&) -> StartingNodesGetter {
    return [] { return Result<std::vector<KrpcNodeAddr>>(std::vector<KrpcNodeAddr>{}); };
  };
  cfg->UploadRateLimiter = std::make_shared<rate::Limiter>(rate::Inf, 0);
  cfg->DownloadRateLimiter = std::make_shared<rate::Limiter>(rate::Inf, 0);
  cfg->DialRateLimiter = std::make_shared<rate::Limiter>(10, 10);
  cfg->CryptoSelector = [](CryptoMethod provided) {
    // Encryption when the initiator offers it; it chose to.
    return (provided & CryptoMethodRC4) ? CryptoMethodRC4 : CryptoMethodPlaintext;
  };
  setExtensionBit(cfg->Extensions, ExtensionBitLtep, true);
  setExtensionBit(cfg->Extensions, ExtensionBitFast, true);
  setExtensionBit(cfg->Extensions, ExtensionBitDht, true);
  return cfg;
}

}  // namespace torrent
