#pragma once
// A UDP tracker client on a socket of its own: connection ids, transactions, resends, and a reader
// task that hands each reply to the request waiting on its transaction id.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "torrent/tracker/udp/packets.h"

namespace torrent::tracker::udp {

struct DispatchedResponse {
  ResponseHeader Header;
  std::vector<std::uint8_t> Body;
};

// Routes replies by transaction id. A transaction takes one reply; later ones (duplicates of a
// resent request) are dropped without waiting.
class Dispatcher {
 public:
  class Transaction {
   public:
    std::int32_t Id() const { return id_; }
    // Waits for the reply until `until` or until ctx ends.
    std::optional<DispatchedResponse> Wait(const ostrim::Context& ctx, std::chrono::steady_clock::time_point until);

   private:
    friend class Dispatcher;
    std::int32_t id_ = 0;
    std::mutex mu_;
    std::condition_variable cv_;
    std::optional<DispatchedResponse> reply_;
  };
  // Ids come from the system's secure random source: a reply forged by someone who cannot see our
  // traffic must guess them.
  std::shared_ptr<Transaction> NewTransaction();
  void End(const Transaction& t);
  // "unknown transaction id %v", or the short-header read error.
  Error Dispatch(std::span<const std::uint8_t> datagram);
  std::size_t Live() const;

 private:
  mutable std::mutex mu_;
  std::map<std::int32_t, std::shared_ptr<Transaction>> transactions_;
};

struct NewConnClientOpts {
  // "udp", "udp4" or "udp6".
  std::string Network = "udp";
  // The tracker's host and port.
  std::string Host;
  // Forces the peer form of announce replies.
  std::optional<bool> Ipv6;
  log::Logger Logger;
};

class ConnClient {
 public:
  static Result<std::unique_ptr<ConnClient>> New(const NewConnClientOpts& opts);
  ~ConnClient();
  ConnClient(const ConnClient&) = delete;
  ConnClient& operator=(const ConnClient&) = delete;

  Result<AnnounceReply> Announce(const ostrim::Context& ctx, const AnnounceRequest& req, std::string_view requestUri);
  Result<ScrapeResponse> Scrape(const ostrim::Context& ctx, const std::vector<InfoHash>& ihs);
  // Ends the reader; idempotent.
  Error Close();
  // The socket's local address, "ip:port".
  std::string localAddr() const;
  // Replaces "reconnect when the id is a minute old" (tests).
  std::function<bool()> shouldReconnectOverride;

 private:
  ConnClient(int fd, int wake, bool ipv6, log::Logger logger);
  Result<DispatchedResponse> request(const ostrim::Context& ctx, Action a, std::span<const std::uint8_t> body);
  Error writeRequest(const ostrim::Context& ctx, Action a, std::span<const std::uint8_t> body, std::int32_t txId,
                     std::vector<std::uint8_t>& buf);
  bool shouldReconnect() const;
  Error doConnectRoundTrip(const ostrim::Context& ctx);
  void readLoop();

  int fd_;
  int wake_;
  bool ipv6_;
  log::Logger logger_;
  Dispatcher d_;
  std::mutex mu_;
  std::uint64_t connId_ = 0;
  std::optional<std::chrono::steady_clock::time_point> connIdIssued_;
  std::thread reader_;
  bool closed_ = false;
};

}  // namespace torrent::tracker::udp
