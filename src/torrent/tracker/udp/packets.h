#pragma once
// UDP tracker packets: what is sent and how replies are read. All integers are big-endian.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "torrent/tracker/tracker.h"

namespace torrent::tracker::udp {

inline constexpr std::uint64_t kProtocolId = 0x41727101980;

enum Action : std::int32_t { ActionConnect = 0, ActionAnnounce = 1, ActionScrape = 2, ActionError = 3 };

struct ResponseHeader {
  std::int32_t Action = 0;
  std::int32_t TransactionId = 0;
};

struct AnnounceResponseHeader {
  std::int32_t Interval = 0;
  std::int32_t Leechers = 0;
  std::int32_t Seeders = 0;
};

struct ErrorResponse {
  std::string Message;
  // "error response: %#q".
  std::string Error() const;
};

// The 16-byte request header.
void AppendRequestHeader(std::vector<std::uint8_t>& out, std::uint64_t connId, Action a, std::int32_t txId);
// The 82-byte announce body.
void AppendAnnounceBody(std::vector<std::uint8_t>& out, const AnnounceRequest& req);
// The request URI as URL-data options of at most 255 bytes each; nothing for an empty URI.
void AppendOptions(std::vector<std::uint8_t>& out, std::string_view requestUri);

// The 8-byte reply header; the body follows it.
Result<ResponseHeader> ReadResponseHeader(std::span<const std::uint8_t> datagram);
// The connection id of a connect reply's body.
Result<std::uint64_t> ReadConnectionId(std::span<const std::uint8_t> body);
struct AnnounceReply {
  AnnounceResponseHeader Header;
  std::vector<Peer> Peers;
};
// An announce reply's body, its peers in 18-byte form when ipv6; on a bad peers part the error
// comes with the header read.
Result<AnnounceReply> ReadAnnounceReply(std::span<const std::uint8_t> body, bool ipv6);
// A scrape reply's body for `asked` info hashes.
Result<ScrapeResponse> ReadScrapeReply(std::span<const std::uint8_t> body, std::size_t asked);

}  // namespace torrent::tracker::udp
