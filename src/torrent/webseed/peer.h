#pragma once
// A web seed taking part in a torrent as one more peer: the request strategy gives it chunk
// requests like any connection, and sixteen requester tasks fetch them over HTTP and feed each
// result back as a received chunk or a rejection. It has every piece once the info is known,
// never chokes, and after a failure it waits before it asks the server again.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "torrent/client_lock.h"
#include "torrent/peer_conn.h"
#include "torrent/webseed/client.h"

namespace torrent {

// The URL's scheme as network, its host (and port, as written) as text.
class urlNetAddr final : public net::Addr {
 public:
  urlNetAddr(std::string scheme, std::string host) : scheme_(std::move(scheme)), host_(std::move(host)) {}
  std::string Network() const override { return scheme_; }
  std::string String() const override { return host_; }

 private:
  std::string scheme_;
  std::string host_;
};

class webseedPeer final : public Peer, public std::enable_shared_from_this<webseedPeer> {
 public:
  // Requests fetched at once.
  static constexpr int numRequesters = 16;
  // How long every requester waits after a failure that is not the server asking to slow down.
  static constexpr std::chrono::seconds unhandledErrBackoff{5};
  // The longest a requester sleeps after the server said we asked too fast.
  static constexpr std::chrono::seconds tooFastBackoff{10};
  // How long idle requesters wait before they ask for a request update themselves.
  static constexpr std::chrono::seconds updateRequestsDelay{3};

  std::string String() const override;
  bool _cancel(RequestIndex r) override;
  bool _request(const types::Request&) override { return true; }
  void ban() override { drop(); }
  std::string connectionFlags() const override { return "WS"; }
  void drop() override { cancelAllRequests(); }
  void handleUpdateRequests() override;
  void onClose() override;
  void onGotInfo(const metainfo::Info& info) override;
  std::pair<bool, bool> peerHasAllPieces() const override;
  std::vector<std::string> peerImplStatusLines() const override;
  const pieceIndexBitmap& peerPieces() const override { return client.Pieces; }
  bool writeInterested(bool) override { return true; }

  // The task body of requester i; takes the client lock itself.
  void requester(int i);

  webseed::Client client;
  // Requests being fetched now.
  std::map<RequestIndex, webseed::Request*> activeRequests;
  std::condition_variable_any requesterCond;
  // When the request-update timer goes off; none when it is not armed.
  std::optional<Clock::time_point> updateRequestor;
  Clock::time_point lastUnhandledErr{};
  // A request-update task is queued and has not run yet.
  bool updateTaskPending = false;

 private:
  // Fetches r and hands the result over; the client lock is held on entry and on return, and
  // released while the exchange runs.
  Error doRequest(std::unique_lock<ClientLock>& lock, RequestIndex r);
  void handleResult(RequestIndex r, const chunkRequest& cr, webseed::RequestResult res);
  void requestUpdate();
};

}  // namespace torrent
