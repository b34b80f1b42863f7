/*
 * Opens the client side of a WebSocket: it splits a ws or wss URL, connects over TCP, adds TLS for
 * wss, runs the upgrade and hands back a connection ready for messages. Dial drives this, taking
 * the address and request parts from parseTarget and using dialDirect when the caller set no
 * DialContext. One time limit, started before connecting, is shared by the steps and lifted at the
 * end. acceptKey stands apart from that path and derives the value a server must answer with.
 */
#include <netdb.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <charconv>

#include "base/format.h"
#include "torrent/internal/url/url.h"
#include "torrent/net/ip.h"
#include "torrent/webtorrent/websocket.h"

namespace torrent::webtorrent::websocket {

namespace {

std::string base64(std::span<const std::uint8_t> b) {
  // EVP_EncodeBlock also writes a NUL just past the text, which lands on the string's own
  // terminator. Twenty bytes give 4 * (22 / 3) = 28 characters.
  std::string out(4 * ((b.size() + 2) / 3), '\0');
  const int n = ::EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), b.data(), static_cast<int>(b.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

Result<net::ConnPtr> dialDirect(const ostrim::Context& ctx, const std::string& host, std::uint16_t port) {
  if (const auto ip = net::ParseIP(host)) return net::DialTCP(ctx, *ip, port);
  addrinfo hints{};
  // Without a socket type getaddrinfo may list the same address once per type, and each would be
  // dialed again.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res); rc != 0) {
    return std::unexpected(ostrim::Errorf("lookup %s: %s", host, ::gai_strerror(rc)));
  }
  std::vector<net::IP> ips;
  for (const addrinfo* a = res; a != nullptr; a = a->ai_next) {
    std::optional<net::IP> ip;
    if (a->ai_family == AF_INET) {
      ip = net::IPFromBytes(std::span(reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr), 4));
    } else if (a->ai_family == AF_INET6) {
      ip = net::IPFromBytes(std::span(reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr), 16));
    }
    // Entries of other address families leave ip empty and are skipped.
    if (ip) ips.push_back(*ip);
  }
  ::freeaddrinfo(res);
  // Reported as it stands only when no usable address was found; otherwise the error of the last
  // failed dial replaces it.
  Error last = ostrim::Errorf("lookup %s: no addresses", host);
  for (const auto& ip : ips) {
    auto c = net::DialTCP(ctx, ip, port);
    if (c) return c;
    last = c.error();
  }
  return std::unexpected(last);
}

struct target {
  bool secure = false;
  std::string host;  // without brackets
  std::uint16_t port = 0;
  std::string hostHeader;
  std::string requestUri;
};

Result<target> parseTarget(const std::string& raw) {
  auto u = url::Parse(raw);
  if (!u) return std::unexpected(u.error());
  target t;
  if (u->Scheme == "wss") t.secure = true;
  else if (u->Scheme != "ws") return std::unexpected(ostrim::Errorf("websocket: unsupported scheme %q", u->Scheme));
  if (u->Host.empty()) return std::unexpected(ostrim::Errorf("websocket: no host in %q", raw));
  t.hostHeader = u->Host;
  std::string portText;
  if (const auto hp = net::SplitHostPort(u->Host)) {
    t.host = hp->host;
    portText = hp->port;
  } else {
    t.host = u->Host;
    if (t.host.size() >= 2 && t.host.front() == '[' && t.host.back() == ']') t.host = t.host.substr(1, t.host.size() - 2);
  }
  // An empty port is treated like a missing one and takes the scheme's default.
  if (portText.empty()) {
    t.port = t.secure ? 443 : 80;
  } else {
    unsigned long p = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), p);
    // The whole text must be a number from 1 to 65535: "80x" stops before the end, and an
    // overflowing number sets ec.
    if (ec != std::errc() || end != portText.data() + portText.size() || p == 0 || p > 65535) {
      return std::unexpected(ostrim::Errorf("websocket: bad port %q", portText));
    }
    t.port = static_cast<std::uint16_t>(p);
  }
  t.requestUri = !u->RawPath.empty() ? u->RawPath : (u->Path.empty() ? "/" : u->Path);
  if (!u->RawQuery.empty() || u->ForceQuery) t.requestUri += "?" + u->RawQuery;
  return t;
}

}  // namespace

std::string acceptKey(std::string_view key) {
  std::string in(key);
  in += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  // The raw 20-byte digest is encoded, not its hex form, so the result has 28 characters.
  std::array<std::uint8_t, SHA_DIGEST_LENGTH> d{};
  ::SHA1(reinterpret_cast<const unsigned char*>(in.data()), in.size(), d.data());
  return base64(d);
}

Result<ConnPtr> Dialer::Dial(const ostrim::Context& parent, const std::string& rawUrl, const Headers& headers) const {
  auto t = parseTarget(rawUrl);
  if (!t) return std::unexpected(t.error());
  const auto timeout = std::chrono::duration_cast<net::Clock::duration>(HandshakeTimeout);
  // Fixed before the dial so that later steps get only what is left: of 45 seconds, a 10-second
  // dial leaves 35 for TLS and the upgrade.
  const auto deadline = net::Clock::now() + timeout;
  auto [ctx, cancel] = ostrim::Context::WithTimeout(parent, timeout);
  // Runs cancel on every return path. Being declared before closeOnDone, it is destroyed after it.
  struct Cancel {
    std::function<void()> f;
    ~Cancel() { f(); }
  } cancelAtEnd{cancel};
  const std::string addr = net::JoinHostPort(t->host, std::to_string(t->port));
  auto raw = DialContext ? DialContext(ctx, "tcp", addr) : dialDirect(ctx, t->host, t->port);
  if (!raw) return std::unexpected(raw.error());
  net::ConnPtr c = std::move(*raw);
  // The handshakes below wait on the socket: an ended context closes it under them.
  const auto closeOnDone = ctx.onDone([c] { (void)c->Close(); });
  if (t->secure) {
    auto tls = tlsClient(c, t->host, Tls, deadline);
    if (!tls) return std::unexpected(tls.error());
    // From here c is the TLS connection, while the closure above keeps its own pointer to the raw
    // one and closes that.
    c = std::move(*tls);
  }
  c->SetDeadline(deadline);
  auto conn = std::make_shared<Conn>(c, MaxMessageSize);
  if (Error err = conn->Handshake(t->hostHeader, t->requestUri, headers)) {
    (void)c->Close();
    // Closed under the handshake: say why.
    if (Error why = ctx.err()) return std::unexpected(ostrim::Errorf("websocket: handshake: %w", why));
    return std::unexpected(err);
  }
  // The parent may have ended just as the upgrade succeeded, so the connection is given up rather
  // than returned to a caller who has stopped waiting.
  if (Error why = parent.err()) {
    (void)c->Close();
    return std::unexpected(why);
  }
  // The deadline was meant for the handshake; left in place it would cut off later reads and
  // writes.
  c->SetDeadline(net::NoDeadline);
  return conn;
}

}  // namespace torrent::webtorrent::websocket
