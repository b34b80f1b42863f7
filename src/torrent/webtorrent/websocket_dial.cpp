#include <netdb.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "base/format.h"
#include "torrent/internal/url/url.h"
#include "torrent/net/ip.h"
#include "torrent/webtorrent/websocket.h"

namespace torrent::webtorrent::websocket {

namespace {

constexpr std::size_t maxResponseHeader = 16 << 10;

std::string base64(std::span<const std::uint8_t> b) {
  std::string out(4 * ((b.size() + 2) / 3), '\0');
  const int n = ::EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), b.data(), static_cast<int>(b.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether a comma-separated header value holds token, regardless of case.
bool hasToken(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const auto comma = value.find(',');
    if (lower(trim(value.substr(0, comma))) == token) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

Result<net::ConnPtr> dialDirect(const ostrim::Context& ctx, const std::string& host, std::uint16_t port) {
  if (const auto ip = net::ParseIP(host)) return net::DialTCP(ctx, *ip, port);
  addrinfo hints{};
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
    if (ip) ips.push_back(*ip);
  }
  ::freeaddrinfo(res);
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
  if (portText.empty()) {
    t.port = t.secure ? 443 : 80;
  } else {
    unsigned long p = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), p);
    if (ec != std::errc() || end != portText.data() + portText.size() || p == 0 || p > 65535) {
      return std::unexpected(ostrim::Errorf("websocket: bad port %q", portText));
    }
    t.port = static_cast<std::uint16_t>(p);
  }
  t.requestUri = !u->RawPath.empty() ? u->RawPath : (u->Path.empty() ? "/" : u->Path);
  if (!u->RawQuery.empty() || u->ForceQuery) t.requestUri += "?" + u->RawQuery;
  return t;
}

// Reads the upgrade response; whatever follows its blank line is the first frame data.
Result<std::pair<std::string, std::string>> readResponseHead(net::Conn& c) {
  std::string buf;
  std::array<std::uint8_t, 4096> chunk{};
  for (;;) {
    if (const auto end = buf.find("\r\n\r\n"); end != std::string::npos) {
      return std::pair(buf.substr(0, end + 2), buf.substr(end + 4));
    }
    if (buf.size() > maxResponseHeader) return std::unexpected(ostrim::NewError("websocket: handshake response too long"));
    const io::IoResult r = c.Read(chunk);
    buf.append(reinterpret_cast<const char*>(chunk.data()), r.n);
    if (r.n == 0 && r.err) return std::unexpected(r.err);
  }
}

Error checkResponse(const std::string& head, const std::string& key) {
  std::string_view rest = head;
  const auto lineEnd = rest.find("\r\n");
  const std::string_view status = rest.substr(0, lineEnd);
  rest.remove_prefix(lineEnd + 2);
  if (!status.starts_with("HTTP/1.1 ") && !status.starts_with("HTTP/1.0 ")) {
    return ostrim::Errorf("websocket: bad handshake response %q", status);
  }
  if (status.substr(9, 3) != "101") return ostrim::Errorf("websocket: bad handshake: %s", status.substr(9));
  bool upgrade = false, connection = false, accept = false;
  const std::string want = acceptKey(key);
  while (!rest.empty()) {
    const auto e = rest.find("\r\n");
    const std::string_view line = rest.substr(0, e);
    rest.remove_prefix(e + 2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return ostrim::Errorf("websocket: malformed header line %q", line);
    const std::string name = lower(trim(line.substr(0, colon)));
    const std::string_view value = trim(line.substr(colon + 1));
    if (name == "upgrade") upgrade = upgrade || lower(value) == "websocket";
    else if (name == "connection") connection = connection || hasToken(value, "upgrade");
    else if (name == "sec-websocket-accept") accept = value == want;
    else if (name == "sec-websocket-extensions" || name == "sec-websocket-protocol") {
      return ostrim::Errorf("websocket: server chose %s we did not offer", name);
    }
  }
  if (!upgrade || !connection) return ostrim::NewError("websocket: bad handshake: not an upgrade to websocket");
  if (!accept) return ostrim::NewError("websocket: bad handshake: Sec-WebSocket-Accept does not match the key");
  return {};
}

}  // namespace

std::string acceptKey(std::string_view key) {
  std::string in(key);
  in += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  std::array<std::uint8_t, SHA_DIGEST_LENGTH> d{};
  ::SHA1(reinterpret_cast<const unsigned char*>(in.data()), in.size(), d.data());
  return base64(d);
}

Result<ConnPtr> Dialer::Dial(const ostrim::Context& parent, const std::string& rawUrl, const Headers& headers) const {
  auto t = parseTarget(rawUrl);
  if (!t) return std::unexpected(t.error());
  const auto timeout = std::chrono::duration_cast<net::Clock::duration>(HandshakeTimeout);
  const auto deadline = net::Clock::now() + timeout;
  auto [ctx, cancel] = ostrim::Context::WithTimeout(parent, timeout);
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
    c = std::move(*tls);
  }
  c->SetDeadline(deadline);
  std::array<std::uint8_t, 16> nonce{};
  if (::RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) {
    (void)c->Close();
    return std::unexpected(ostrim::NewError("websocket: no random key"));
  }
  const std::string key = base64(nonce);
  std::string req = "GET " + t->requestUri + " HTTP/1.1\r\nHost: " + t->hostHeader +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                    "\r\nSec-WebSocket-Version: 13\r\n";
  for (const auto& [k, v] : headers) {
    if (k.find_first_of("\r\n:") != std::string::npos || v.find_first_of("\r\n") != std::string::npos) {
      (void)c->Close();
      return std::unexpected(ostrim::Errorf("websocket: bad header %q", k));
    }
    req += k + ": " + v + "\r\n";
  }
  req += "\r\n";
  Error err = c->Write(std::span(reinterpret_cast<const std::uint8_t*>(req.data()), req.size())).err;
  std::pair<std::string, std::string> head;
  if (!err) {
    auto h = readResponseHead(*c);
    if (h) head = std::move(*h);
    else err = h.error();
  }
  if (!err) err = checkResponse(head.first, key);
  if (err) {
    (void)c->Close();
    // Closed under the handshake: say why.
    if (Error why = ctx.err()) return std::unexpected(ostrim::Errorf("websocket: handshake: %w", why));
    return std::unexpected(err);
  }
  if (Error why = parent.err()) {
    (void)c->Close();
    return std::unexpected(why);
  }
  c->SetDeadline(net::NoDeadline);
  return std::make_shared<Conn>(std::move(c), std::move(head.second), MaxMessageSize);
}

}  // namespace torrent::webtorrent::websocket
