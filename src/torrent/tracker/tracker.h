#pragma once
// Tracker clients: the records every tracker kind shares, the client chosen by URL scheme, and
// one complete announce (Announce::Do). The announce scheduler is the only user.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/format.h"
#include "torrent/log/logger.h"
#include "torrent/net/ip.h"

namespace torrent::tracker {

using ostrim::Error;
template <class T>
using Result = ostrim::Result<T>;
using InfoHash = std::array<std::uint8_t, 20>;

struct AnnounceEvent {
  std::int32_t v = 0;
  static constexpr std::int32_t None = 0, Completed = 1, Started = 2, Stopped = 3;
  // "", "completed", "started", "stopped"; "" outside 0 to 3.
  std::string String() const;
  // "unknown event" unless the text is one of String's exactly.
  Error UnmarshalText(std::string_view text);
  friend bool operator==(AnnounceEvent, AnnounceEvent) = default;
};

struct AnnounceRequest {
  InfoHash InfoHash_{};
  std::array<std::uint8_t, 20> PeerId{};
  std::int64_t Downloaded = 0;
  // Negative while the info is not known.
  std::int64_t Left = 0;
  std::int64_t Uploaded = 0;
  AnnounceEvent Event;
  std::uint32_t IPAddress = 0;
  std::int32_t Key = 0;
  std::int32_t NumWant = 0;
  std::uint16_t Port = 0;
};

struct Peer {
  // Empty when the tracker's text was not an address.
  std::optional<net::IP> IP;
  std::int64_t Port = 0;
  std::string ID;
  // The address with the port cut to 16 bits; none without an address.
  std::optional<std::pair<net::IP, std::uint16_t>> ToNetipAddrPort() const;
  std::string String() const;
  friend bool operator==(const Peer&, const Peer&) = default;
};

struct AnnounceResponse {
  std::int32_t Interval = 0;
  std::int32_t Leechers = 0;
  std::int32_t Seeders = 0;
  std::vector<Peer> Peers;
};

struct ScrapeInfohashResult {
  std::int32_t Seeders = 0;
  std::int32_t Completed = 0;
  std::int32_t Leechers = 0;
  friend bool operator==(const ScrapeInfohashResult&, const ScrapeInfohashResult&) = default;
};
using ScrapeResponse = std::vector<ScrapeInfohashResult>;

struct AnnounceOpt {
  std::string UserAgent;
  // Where the request goes by name: the URL holds the address it was resolved to.
  std::string HostHeader;
  std::optional<net::IP> ClientIp4;
  std::optional<net::IP> ClientIp6;
};

class Client {
 public:
  virtual ~Client() = default;
  virtual Result<AnnounceResponse> Announce(const ostrim::Context& ctx, const AnnounceRequest& req,
                                            const AnnounceOpt& opt) = 0;
  virtual Error Close() = 0;
  virtual Result<ScrapeResponse> Scrape(const ostrim::Context& ctx, const std::vector<InfoHash>& ihs) = 0;
};

struct NewClientOpts {
  // HTTP(S): the TLS name, when not the URL's host name.
  std::string ServerName;
  // UDP: "udp4" or "udp6" pins the family; empty means the URL's scheme.
  std::string UdpNetwork;
  log::Logger Logger;
};

// "unknown scheme".
const Error& ErrUnknownScheme();
Result<std::unique_ptr<Client>> NewClient(std::string_view url, const NewClientOpts& opts);

// One announce with a client of its own, closed on the way out.
struct Announce {
  std::string TrackerUrl;
  AnnounceRequest Request;
  std::string HostHeader;
  std::string ServerName;
  std::string UserAgent;
  std::string UdpNetwork;
  std::optional<net::IP> ClientIp4;
  std::optional<net::IP> ClientIp6;
  // None: 15 seconds.
  std::optional<ostrim::Context> Context;
  log::Logger Logger;

  Result<AnnounceResponse> Do() const;
};

inline constexpr auto kDefaultAnnounceTimeout = std::chrono::seconds(15);

const std::string& DefaultHTTPUserAgent();

// The URL with its host part (after any user part) replaced by host.
std::string WithHost(std::string_view url, std::string_view host);
// The host part of the URL as written, port included.
std::string_view HostOf(std::string_view url);

// The URL as logs and status may show it: the password of its user part, and query values and
// path segments that look like passkeys or tokens, replaced by "REDACTED".
std::string RedactUrl(std::string_view url);

}  // namespace torrent::tracker

