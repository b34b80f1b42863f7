/*
 * Builds tracker announce and scrape requests, sends them as GETs and turns the bencoded answers
 * into response records. An announce splits the client's URL, adds its parameters to the URL's own
 * query, puts the host name in place of the address when one is given, and hands a 200 body to the
 * decoder. Decoding goes from a generic bencode value through checked fields to one peer list for
 * both address families. A scrape derives its URL from the announce URL and returns results in the
 * order of the requested hashes. Announce decoding also adds to a process-wide map of counters.
 */
#include "torrent/tracker/http/http.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "torrent/bencode/decoder.h"
#include "torrent/httpget/httpget.h"
#include "torrent/internal/url/url.h"
#include "torrent/net/ip.h"
#include "torrent/vars/vars.h"

namespace torrent::tracker::http {

namespace {

// The function-local static registers the map on first use and holds it for the rest of the run,
// so the returned reference stays valid.
vars::Map& httpVars() {
  static const std::shared_ptr<vars::Map> m = vars::NewMap("tracker/http");
  return *m;
}

// Every byte but the unreserved ones as %XX: a space is "%20" and a '+' "%2B", so that binary
// info hashes and peer ids reach the tracker unchanged.
void escapeInto(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  // The bytes must be unsigned: with a signed char, 0xAB would be negative and index outside the
  // hex table. As written it gives 10 and 11, hence "%AB".
  for (const unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
}

// A view of the same bytes, not a copy: the span's storage must outlive it.
std::string_view asText(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

Error decodeError(std::string_view what) { return ostrim::NewError(std::string(what)); }

// A missing key counts as 0, since trackers may leave these fields out. A value of another type,
// or one outside 32 bits such as 2147483648, is an error instead of being cut.
Result<std::int32_t> int32Field(const bencode::Value::Dict& d, std::string_view key) {
  const auto it = d.find(key);
  if (it == d.end()) return 0;
  const std::int64_t* v = it->second.AsInt();
  if (v == nullptr || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max()) {
    return std::unexpected(ostrim::Errorf("%q: want a 32-bit integer, got %v", key, it->second.TypeName()));
  }
  return static_cast<std::int32_t>(*v);
}

// Entries of entrySize bytes: an address of entrySize - 2 bytes and a big-endian port.
Result<std::vector<Peer>> compactPeers(std::string_view s, std::size_t entrySize) {
  // With 6-byte entries, 12 bytes are two peers and 13 are refused whole; an empty string passes
  // and gives no peers.
  if (s.size() % entrySize != 0) {
    return std::unexpected(ostrim::Errorf("compact peers: %d bytes is not a multiple of %d", s.size(), entrySize));
  }
  std::vector<Peer> out;
  out.reserve(s.size() / entrySize);
  for (std::size_t i = 0; i < s.size(); i += entrySize) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data() + i);
    Peer peer;
    peer.IP = net::IPFromBytes(std::span(p, entrySize - 2));
    // High byte first: 0x1A 0xE1 is 26 * 256 + 225 = 6881.
    peer.Port = (p[entrySize - 2] << 8) | p[entrySize - 1];
    out.push_back(std::move(peer));
  }
  return out;
}

Result<Peer> peerFromDict(const bencode::Value& v) {
  const auto* d = v.AsDict();
  if (d == nullptr) return std::unexpected(ostrim::Errorf("peer: want a dictionary, got %v", v.TypeName()));
  Peer p;
  const auto ip = d->find("ip");
  if (ip == d->end() || ip->second.AsString() == nullptr) return std::unexpected(decodeError("peer: no text \"ip\""));
  // A host name is not resolved: the peer is kept without an address.
  p.IP = net::ParseIP(*ip->second.AsString());
  const auto port = d->find("port");
  if (port == d->end() || port->second.AsInt() == nullptr) {
    return std::unexpected(decodeError("peer: no integer \"port\""));
  }
  // The full 64-bit integer is kept without a range check; Peer::ToNetipAddrPort cuts it to 16
  // bits later.
  p.Port = *port->second.AsInt();
  if (const auto id = d->find("peer id"); id != d->end()) {
    if (id->second.AsString() == nullptr) return std::unexpected(decodeError("peer: \"peer id\" is not a string"));
    p.ID = *id->second.AsString();
  }
  return p;
}

// The value's type selects the form: a string holds packed 6-byte IPv4 entries, a list holds one
// dictionary per peer. Each counter is raised before the entries are parsed, so it also counts
// answers that then fail.
Result<std::vector<Peer>> decodePeers(const bencode::Value& v) {
  if (const auto* s = v.AsString()) {
    httpVars().Add("http responses with string peers", 1);
    return compactPeers(*s, 6);
  }
  if (const auto* l = v.AsList()) {
    httpVars().Add("http responses with list peers", 1);
    std::vector<Peer> out;
    out.reserve(l->size());
    for (const auto& e : *l) {
      auto p = peerFromDict(e);
      // One malformed entry fails the whole list; the peers read before it are dropped.
      if (!p) return std::unexpected(p.error());
      out.push_back(std::move(*p));
    }
    return out;
  }
  httpVars().Add("http responses with unhandled peers type", 1);
  return std::unexpected(ostrim::Errorf("unsupported type: %v", v.TypeName()));
}

// What decodeFields learns beyond the response record. The two flags are needed because both peer
// lists end up merged in Peers, where their source can no longer be told.
struct decoded {
  std::string failure;
  bool peers = false;
  bool peers6 = false;
};

// The response's fields; the error is the one to quote the body with.
Result<AnnounceResponse> decodeFields(const bencode::Value& v, decoded& seen) {
  const auto* d = v.AsDict();
  if (d == nullptr) return std::unexpected(ostrim::Errorf("want a dictionary, got %v", v.TypeName()));
  if (const auto it = d->find("failure reason"); it != d->end()) {
    if (it->second.AsString() == nullptr) return std::unexpected(decodeError("\"failure reason\" is not a string"));
    // Only noted here, not returned: the remaining fields are still checked, so a malformed
    // "interval" beside a failure reason is reported as a decoding error.
    seen.failure = *it->second.AsString();
  }
  AnnounceResponse r;
  auto interval = int32Field(*d, "interval");
  auto complete = int32Field(*d, "complete");
  auto incomplete = int32Field(*d, "incomplete");
  // Pointers avoid copying the results. With several bad fields, the first in this order is the
  // one reported.
  for (const auto* f : {&interval, &complete, &incomplete}) {
    if (!*f) return std::unexpected(f->error());
  }
  r.Interval = *interval;
  r.Seeders = *complete;
  r.Leechers = *incomplete;
  // Both peer keys are optional; an answer with neither decodes to an empty list.
  if (const auto it = d->find("peers"); it != d->end()) {
    auto peers = decodePeers(it->second);
    if (!peers) return std::unexpected(peers.error());
    // Must be read before the move below takes the list's contents.
    seen.peers = !peers->empty();
    r.Peers = std::move(*peers);
  }
  if (const auto it = d->find("peers6"); it != d->end()) {
    const auto* s = it->second.AsString();
    if (s == nullptr) return std::unexpected(ostrim::Errorf("\"peers6\": want a string, got %v", it->second.TypeName()));
    // 16 address bytes and 2 port bytes. These peers are appended, so those from "peers" stay in
    // front.
    auto peers6 = compactPeers(*s, 18);
    if (!peers6) return std::unexpected(peers6.error());
    seen.peers6 = !peers6->empty();
    r.Peers.insert(r.Peers.end(), peers6->begin(), peers6->end());
  }
  return r;
}

// The URL's text without query and fragment, and its raw query.
std::pair<std::string, std::string> splitQuery(std::string_view u) {
  // The fragment goes first, so that a '?' after the '#' is not taken for the start of a query.
  u = u.substr(0, std::min(u.find('#'), u.size()));
  const auto q = u.find('?');
  if (q == std::string_view::npos) return {std::string(u), {}};
  return {std::string(u.substr(0, q)), std::string(u.substr(q + 1))};
}

// With the URL naming the tracker by address and hostHeader by name: the URL by name, and the
// libcurl mapping that still connects to the address, so that Host and the TLS name are right.
std::pair<std::string, std::string> byName(const std::string& u, const std::string& hostHeader) {
  const std::string host(HostOf(u));
  // Without a differing name there is nothing to map, and the empty second string tells Announce's
  // request to connect as the URL says.
  if (hostHeader.empty() || hostHeader == host) return {u, {}};
  const auto to = net::SplitHostPort(host);
  const auto from = net::SplitHostPort(hostHeader);
  if (!to || !from) return {u, {}};
  // The mapping separates its four fields with colons, so an IPv6 host needs its brackets back. A
  // name "a" on port 80 reached at "b" on port 81 gives "a:80:b:81".
  const std::string toHost = to->host.find(':') != std::string::npos ? "[" + to->host + "]" : to->host;
  const std::string fromHost = from->host.find(':') != std::string::npos ? "[" + from->host + "]" : from->host;
  return {WithHost(u, hostHeader), fromHost + ":" + from->port + ":" + toHost + ":" + to->port};
}

// Transport errors name the URL, which may hold a passkey: the text is redacted, the causes kept.
Error redacted(const Error& err, const std::string& u) {
  std::string text = err.message();
  // The search needs the URL exactly as it was requested, query included. If the text does not
  // contain it, the error is returned unchanged.
  const auto at = text.find(u);
  if (at == std::string::npos) return err;
  text.replace(at, u.size(), RedactUrl(u));
  // Wraps the cause of err and not err itself, whose own text still spells out the URL.
  return ostrim::WrapError(std::move(text), ostrim::Unwrap(err));
}

}  // namespace

// Collects name and value pairs, sorts them, then escapes each while appending to the raw query,
// which is kept as it is and not sorted in. The binary hash and peer id are held as raw byte
// strings until that last step, so they are escaped exactly once.
std::string AnnounceQuery(std::string_view rawQuery, const AnnounceRequest& req, const AnnounceOpt& opt) {
  std::vector<std::pair<std::string_view, std::string>> params;
  const auto bytes = [](const auto& a) { return std::string(reinterpret_cast<const char*>(a.data()), a.size()); };
  params.emplace_back("info_hash", bytes(req.InfoHash_));
  params.emplace_back("peer_id", bytes(req.PeerId));
  params.emplace_back("port", std::to_string(req.Port));
  params.emplace_back("uploaded", std::to_string(req.Uploaded));
  params.emplace_back("downloaded", std::to_string(req.Downloaded));
  // Unknown is sent as "as much as can be": some trackers refuse a negative number.
  params.emplace_back("left", std::to_string(req.Left < 0 ? std::numeric_limits<std::int64_t>::max() : req.Left));
  if (req.Event.v != AnnounceEvent::None) params.emplace_back("event", req.Event.String());
  params.emplace_back("key", std::to_string(req.Key));
  params.emplace_back("compact", "1");
  params.emplace_back("supportcrypto", "1");
  if (opt.ClientIp4) {
    params.emplace_back("ipv4", net::ipString(*opt.ClientIp4));
    params.emplace_back("ip", net::ipString(*opt.ClientIp4));
  }
  if (opt.ClientIp6) {
    params.emplace_back("ipv6", net::ipString(*opt.ClientIp6));
    params.emplace_back("ip", net::ipString(*opt.ClientIp6));
  }
  // Stability matters for "ip", which appears twice when both client addresses are set: the IPv4
  // one stays ahead of the IPv6 one.
  std::stable_sort(params.begin(), params.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out(rawQuery);
  for (const auto& [k, v] : params) {
    // An empty raw query must not leave a leading '&'.
    if (!out.empty()) out += '&';
    escapeInto(out, k);
    out += '=';
    escapeInto(out, v);
  }
  return out;
}

// Three outcomes in fixed order: a decoding error quoting the body, the tracker's own failure
// reason, or the response. An empty failure reason counts as none. The success counters are raised
// only past both checks.
Result<AnnounceResponse> DecodeAnnounceResponse(std::span<const std::uint8_t> body) {
  bencode::Decoder d(body);
  d.MaxDepth = kMaxResponseDepth;
  d.MaxStrLen = static_cast<std::int64_t>(kMaxResponseBody);
  bencode::Value v;
  decoded seen;
  // A placeholder, as the result needs some initial state; both branches below overwrite it.
  Result<AnnounceResponse> r = std::unexpected(Error());
  if (Error err = d.Decode(&v)) {
    r = std::unexpected(err);
  } else {
    r = decodeFields(v, seen);
  }
  if (!r) return std::unexpected(ostrim::Errorf("error decoding %q: %s", asText(body), r.error()));
  if (!seen.failure.empty()) return std::unexpected(ostrim::Errorf("tracker gave failure reason: %q", seen.failure));
  httpVars().Add("successful http announces", 1);
  if (seen.peers) httpVars().Add("http responses with nonempty peers key", 1);
  if (seen.peers6) httpVars().Add("http responses with nonempty peers6 key", 1);
  return r;
}

std::string ScrapeUrl(std::string_view announceUrl) {
  auto [base, query] = splitQuery(announceUrl);
  const std::string_view host = HostOf(base);
  // The host is a view into base, so pointer subtraction gives the offset just past the host. That
  // keeps the search for the last slash out of "://".
  const std::size_t e = static_cast<std::size_t>(host.data() + host.size() - base.data());
  std::string path = base.substr(e);
  const auto slash = path.rfind('/');
  // "/x/announce" becomes "/x/scrape"; a URL with no path gets "/scrape".
  path = (slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1)) + "scrape";
  std::string out = base.substr(0, e) + path;
  if (!query.empty()) out += "?" + query;
  return out;
}

Result<AnnounceResponse> HttpClient::Announce(const ostrim::Context& ctx, const AnnounceRequest& req,
                                              const AnnounceOpt& opt) {
  auto [base, query] = splitQuery(url_);
  // The '?' can be added unconditionally because the announce query is never empty.
  const auto [target, connectTo] = byName(base + "?" + AnnounceQuery(query, req, opt), opt.HostHeader);
  httpget::Options o;
  o.timeout = kDefaultAnnounceTimeout;
  o.maxBody = kMaxResponseBody;
  o.userAgent = opt.UserAgent.empty() ? DefaultHTTPUserAgent() : opt.UserAgent;
  o.connectTo = connectTo;
  auto resp = httpget::Get(ctx, target, o);
  // The target, not url_, is what has to be searched for: it is the URL that was actually
  // requested, with the host already replaced.
  if (!resp) return std::unexpected(redacted(resp.error(), target));
  // Other success codes such as 204 are refused as well.
  if (resp->StatusCode != 200) {
    return std::unexpected(ostrim::Errorf("response from tracker: %s: %q", resp->Status, asText(resp->Body)));
  }
  return DecodeAnnounceResponse(resp->Body);
}

// Asks for all hashes in one GET. The result has one entry per requested hash, in the same order,
// and a hash the tracker does not list keeps its zeros.
Result<ScrapeResponse> HttpClient::Scrape(const ostrim::Context& ctx, const std::vector<InfoHash>& ihs) {
  auto [u, rawQuery] = splitQuery(ScrapeUrl(url_));
  auto [values, parseErr] = url::ParseQuery(rawQuery);
  if (parseErr) return std::unexpected(parseErr);
  // Each hash becomes another value under the same name, after any the URL already carried.
  for (const auto& ih : ihs) values["info_hash"].push_back(std::string(asText(ih)));
  // The whole query in name order, as the standard query form writes it.
  char sep = '?';
  for (const auto& [k, vs] : values) {
    for (const auto& v : vs) {
      u += sep + url::QueryEscape(k) + "=" + url::QueryEscape(v);
      sep = '&';
    }
  }
  httpget::Options o;
  o.timeout = kDefaultAnnounceTimeout;
  o.maxBody = kMaxResponseBody;
  o.userAgent = DefaultHTTPUserAgent();
  auto resp = httpget::Get(ctx, u, o);
  if (!resp) return std::unexpected(resp.error());
  bencode::Decoder d(std::span<const std::uint8_t>(resp->Body));
  d.MaxDepth = kMaxResponseDepth;
  bencode::Value v;
  ScrapeResponse out(ihs.size());
  Error err = d.Decode(&v);
  const auto* top = v.AsDict();
  // The default iterator is only a filler for a missing dictionary; the null test below comes
  // first, so it is never compared.
  const auto files = top != nullptr ? top->find("files") : bencode::Value::Dict::const_iterator();
  // A decoding error takes precedence over the missing "files" message.
  if (!err && (top == nullptr || files == top->end() || files->second.AsDict() == nullptr)) {
    err = ostrim::NewError("scrape: no \"files\" dictionary");
  }
  if (err) return std::unexpected(err);
  for (std::size_t i = 0; i < ihs.size(); ++i) {
    // The keys of "files" are the raw 20 hash bytes, not hex text.
    const auto it = files->second.AsDict()->find(asText(ihs[i]));
    if (it == files->second.AsDict()->end() || it->second.AsDict() == nullptr) continue;
    const auto& f = *it->second.AsDict();
    // Unlike in an announce, a field of the wrong type or range becomes 0 and does not fail the
    // answer.
    out[i].Seeders = int32Field(f, "complete").value_or(0);
    out[i].Completed = int32Field(f, "downloaded").value_or(0);
    out[i].Leechers = int32Field(f, "incomplete").value_or(0);
  }
  return out;
}

}  // namespace torrent::tracker::http
