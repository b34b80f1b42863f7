/*
 * Picks a tracker client by URL scheme and runs single announces through it, and holds the text
 * forms of the shared records. HTTP and HTTPS URLs go to the HTTP client, the udp schemes to an
 * adapter around a UDP connection client; both answer with the same response types. A single
 * announce creates its client, sends one request under a deadline or the caller's context, and
 * closes the client again. The helpers at the end find and replace the host inside a URL's text
 * without parsing the rest.
 */
#include "torrent/tracker/tracker.h"

#include <array>

#include "torrent/internal/url/url.h"
#include "torrent/tracker/http/http.h"
#include "torrent/tracker/udp/conn_client.h"

namespace torrent::tracker {

namespace {

// The index is the AnnounceEvent value, and String and UnmarshalText both rely on that order.
constexpr std::array<std::string_view, 4> kEventTexts = {"", "completed", "started", "stopped"};

std::string hexOf(std::string_view b) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : b) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// The path in escaped form ("/" when empty) and the query: what a UDP tracker is told of the URL.
std::string requestUri(const url::URL& u) {
  // The escaped path as received wins over escaping the decoded one again, which could spell it
  // differently.
  std::string s = u.RawPath.empty() ? url::PathEscape(u.Path) : u.RawPath;
  if (s.empty()) s = "/";
  if (u.ForceQuery || !u.RawQuery.empty()) s += "?" + u.RawQuery;
  return s;
}

// Fits the UDP client to the Client interface. It owns the connection client and repeats the
// stored request path and query with each announce.
class udpClient final : public Client {
 public:
  udpClient(std::unique_ptr<udp::ConnClient> cl, std::string requestUri)
      : cl_(std::move(cl)), requestUri_(std::move(requestUri)) {}
  Result<AnnounceResponse> Announce(const ostrim::Context& ctx, const AnnounceRequest& req,
                                    const AnnounceOpt& opt) override {
    // A copy, because the request is const and its address may have to be filled in. An address
    // the caller already set wins over ClientIp4.
    AnnounceRequest r = req;
    if (r.IPAddress == 0 && opt.ClientIp4) {
      if (const auto v4 = net::To4(*opt.ClientIp4)) r.IPAddress = v4->to_uint();
    }
    auto reply = cl_->Announce(ctx, r, requestUri_);
    if (!reply) return std::unexpected(reply.error());
    // Positional: the order must follow the fields of AnnounceResponse, where Leechers comes
    // before Seeders.
    return AnnounceResponse{reply->Header.Interval, reply->Header.Leechers, reply->Header.Seeders,
                            std::move(reply->Peers)};
  }
  Error Close() override { return cl_->Close(); }
  Result<ScrapeResponse> Scrape(const ostrim::Context& ctx, const std::vector<InfoHash>& ihs) override {
    return cl_->Scrape(ctx, ihs);
  }

 private:
  std::unique_ptr<udp::ConnClient> cl_;
  std::string requestUri_;
};

}  // namespace

std::string AnnounceEvent::String() const {
  return v >= 0 && v < static_cast<std::int32_t>(kEventTexts.size()) ? std::string(kEventTexts[v]) : std::string();
}

// The empty text matches entry 0 and sets None. On an unknown text the old value is left as it
// was.
Error AnnounceEvent::UnmarshalText(std::string_view text) {
  for (std::size_t i = 0; i < kEventTexts.size(); ++i) {
    if (kEventTexts[i] == text) {
      v = static_cast<std::int32_t>(i);
      return nullptr;
    }
  }
  return ostrim::NewError("unknown event");
}

std::optional<std::pair<net::IP, std::uint16_t>> Peer::ToNetipAddrPort() const {
  if (!IP) return std::nullopt;
  // The cast wraps: a port of 65537 becomes 1.
  return std::pair{*IP, static_cast<std::uint16_t>(Port)};
}

std::string Peer::String() const {
  const std::string addr = net::JoinHostPort(IP ? net::ipString(*IP) : std::string(), std::to_string(Port));
  // The ID is arbitrary bytes, so it is shown in hex.
  return ID.empty() ? addr : hexOf(ID) + " at " + addr;
}

const Error& ErrUnknownScheme() {
  static const Error e = ostrim::NewError("unknown scheme");
  return e;
}

Result<std::unique_ptr<Client>> NewClient(std::string_view rawUrl, const NewClientOpts& opts) {
  auto u = url::Parse(rawUrl);
  if (!u) return std::unexpected(u.error());
  if (u->Scheme == "http" || u->Scheme == "https") {
    // The client gets the URL as written, since it splits and extends the text itself.
    return std::make_unique<http::HttpClient>(std::string(rawUrl), opts.ServerName);
  }
  if (u->Scheme == "udp" || u->Scheme == "udp4" || u->Scheme == "udp6") {
    udp::NewConnClientOpts o;
    // The scheme doubles as the network name: with no override, "udp6" asks for network "udp6".
    o.Network = opts.UdpNetwork.empty() ? u->Scheme : opts.UdpNetwork;
    o.Host = u->Host;
    o.Logger = opts.Logger;
    auto cc = udp::ConnClient::New(o);
    if (!cc) return std::unexpected(cc.error());
    return std::make_unique<udpClient>(std::move(*cc), requestUri(*u));
  }
  return std::unexpected(ErrUnknownScheme());
}

// The result is returned by value after the client is closed, and an error from closing is dropped
// so that it can't mask the announce's outcome.
Result<AnnounceResponse> Announce::Do() const {
  NewClientOpts o;
  o.ServerName = ServerName;
  o.UdpNetwork = UdpNetwork;
  o.Logger = Logger;
  auto cl = NewClient(TrackerUrl, o);
  if (!cl) return std::unexpected(cl.error());
  // Does nothing by default, so the call below is valid when the caller's own context is used,
  // which is not cancelled here.
  std::function<void()> cancel = [] {};
  ostrim::Context ctx = ostrim::Context::Background();
  if (Context) {
    ctx = *Context;
  } else {
    std::tie(ctx, cancel) = ostrim::Context::WithTimeout(ctx, kDefaultAnnounceTimeout);
  }
  auto r = (*cl)->Announce(ctx, Request, AnnounceOpt{UserAgent, HostHeader, ClientIp4, ClientIp6});
  cancel();
  (void)(*cl)->Close();
  return r;
}

namespace {

// Where the host part of "scheme://[user@]host/..." is.
std::pair<std::size_t, std::size_t> hostSpan(std::string_view u) {
  const auto start = u.find("://");
  if (start == std::string_view::npos) return {0, 0};
  std::size_t b = start + 3;
  const std::size_t e = std::min(u.find_first_of("/?#", b), u.size());
  if (const auto at = u.substr(b, e - b).rfind('@'); at != std::string_view::npos) b += at + 1;
  return {b, e};
}

}  // namespace

std::string WithHost(std::string_view u, std::string_view host) {
  const auto [b, e] = hostSpan(u);
  return std::string(u.substr(0, b)) + std::string(host) + std::string(u.substr(e));
}

// The view points into the argument, which must outlive it; ScrapeUrl depends on this to compute
// an offset.
std::string_view HostOf(std::string_view u) {
  const auto [b, e] = hostSpan(u);
  return u.substr(b, e - b);
}

const std::string& DefaultHTTPUserAgent() {
  static const std::string ua = "brenvik-torrent/unknown";
  return ua;
}

}  // namespace torrent::tracker
