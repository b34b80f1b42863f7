#pragma once
// HTTP(S) trackers: the announce query, the bencoded answer, and the client that sends one GET.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "torrent/tracker/tracker.h"

namespace torrent::tracker::http {

// A tracker answer is a few kilobytes; anything near this is not one.
inline constexpr std::size_t kMaxResponseBody = std::size_t{1} << 20;
// An answer nests three deep (dictionary, peer list, peer); the rest is room for extensions.
inline constexpr int kMaxResponseDepth = 32;

// The announce parameters, sorted by name and escaped byte for byte, after the URL's own query.
std::string AnnounceQuery(std::string_view rawQuery, const AnnounceRequest& req, const AnnounceOpt& opt);

// Decodes a 200 answer's body (bytes after the dictionary are accepted) and counts it.
Result<AnnounceResponse> DecodeAnnounceResponse(std::span<const std::uint8_t> body);

// The scrape URL: "scrape" in place of the last path element, the query kept.
std::string ScrapeUrl(std::string_view announceUrl);

class HttpClient final : public Client {
 public:
  HttpClient(std::string url, std::string serverName) : url_(std::move(url)), serverName_(std::move(serverName)) {}
  Result<AnnounceResponse> Announce(const ostrim::Context& ctx, const AnnounceRequest& req,
                                    const AnnounceOpt& opt) override;
  Error Close() override { return nullptr; }
  Result<ScrapeResponse> Scrape(const ostrim::Context& ctx, const std::vector<InfoHash>& ihs) override;

 private:
  std::string url_;
  std::string serverName_;
};

}  // namespace torrent::tracker::http
