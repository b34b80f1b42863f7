/*
 * Converts between magnet URIs and the Magnet struct. ParseMagnetUri splits the URI, takes xt, dn
 * and the tr values out of the query parameters and leaves the rest in Params. String goes the
 * other way and merges Trackers and DisplayName back into a copy of Params, so what parsing took
 * out must not stay behind there as well, or it would be written twice.
 */
#include "torrent/metainfo/magnet.h"

#include "base/format.h"
#include "torrent/internal/base32/base32.h"
#include "torrent/internal/url/url.h"

namespace torrent::metainfo {

namespace {

constexpr std::string_view kXtPrefix = "urn:btih:";

// Takes the first value of key out of the parameters (the key goes with its last value).
std::string popFirst(url::Values& params, const std::string& key) {
  const auto it = params.find(key);
  // A missing key gives the same empty string as an empty value. For xt that empty string then
  // fails the prefix test in parseInfohash, so a link without xt is an error; without dn it just
  // has no name.
  if (it == params.end() || it->second.empty()) return {};
  std::string first = std::move(it->second.front());
  it->second.erase(it->second.begin());
  if (it->second.empty()) params.erase(it);
  return first;
}

}  // namespace

ostrim::Result<infohash::T> parseInfohash(std::string_view xt) {
  if (!xt.starts_with(kXtPrefix)) {
    static const ostrim::Error badPrefix = ostrim::NewError("bad xt parameter prefix");
    return std::unexpected(badPrefix);
  }
  const std::string_view encoded = xt.substr(kXtPrefix.size());
  infohash::T h{};
  ostrim::Result<std::size_t> n;
  // The length alone selects the encoding. Both accepted lengths carry 20 bytes: 40 hex digits at
  // 4 bits and 32 base32 characters at 5 bits are each 160 bits.
  switch (encoded.size()) {
    case 40:
      n = infohash::HexDecode(h, encoded);
      break;
    case 32:
      n = base32::Decode(h, encoded);
      break;
    default:
      return std::unexpected(
          ostrim::Errorf("unhandled xt parameter encoding (encoded length %d)", encoded.size()));
  }
  if (!n) return std::unexpected(ostrim::Errorf("error decoding xt: %w", n.error()));
  // Padding can make a 32-character text decode to fewer bytes than a hash.
  if (*n != infohash::Size) {
    return std::unexpected(
        ostrim::Errorf("error decoding xt: %w", ostrim::Errorf("decoded %d bytes, want 20", *n)));
  }
  return h;
}

std::pair<Magnet, ostrim::Error> ParseMagnetUri(std::string_view uri) {
  Magnet m;
  auto u = url::Parse(uri);
  if (!u) return {std::move(m), ostrim::Errorf("error parsing uri: %w", u.error())};
  if (u->Scheme != "magnet") {
    return {std::move(m), ostrim::Errorf("unexpected scheme %q", u->Scheme)};
  }
  // A query error does not fail the link: the parameters that were returned are still used.
  auto [params, ignored] = url::ParseQuery(u->RawQuery);
  (void)ignored;
  const std::string xt = popFirst(params, "xt");
  auto ih = parseInfohash(xt);
  if (!ih) return {std::move(m), ostrim::Errorf("error parsing infohash %q: %w", xt, ih.error())};
  m.InfoHash = *ih;
  m.DisplayName = popFirst(params, "dn");
  // Unlike xt and dn, which give up only their first value, tr is taken whole, in order.
  if (const auto it = params.find("tr"); it != params.end()) {
    m.Trackers = std::move(it->second);
    params.erase(it);
  }
  m.Params = std::move(params);
  return {std::move(m), {}};
}

std::string Magnet::String() const {
  std::map<std::string, std::vector<std::string>> vs = Params;
  for (const std::string& tr : Trackers) vs["tr"].push_back(tr);
  if (!DisplayName.empty()) vs["dn"].push_back(DisplayName);
  // "urn:btih:" stays unescaped and first: some clients insist on both.
  std::string query = "xt=";
  query += kXtPrefix;
  query += InfoHash.HexString();
  if (!vs.empty()) {
    query += '&';
    bool first = true;
    for (const auto& [k, values] : vs) {
      const std::string key = url::QueryEscape(k);
      for (const std::string& v : values) {
        // The separator after xt is already written, so the first pair must not add another.
        // Trackers a and b with the name x give "&dn=x&tr=a&tr=b" after the hash.
        if (!first) query += '&';
        first = false;
        query += key;
        query += '=';
        query += url::QueryEscape(v);
      }
    }
  }
  return "magnet:?" + query;
}

}  // namespace torrent::metainfo
