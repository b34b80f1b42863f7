// The stack's entry point: peer connections for own offers and for answers to others' offers.

#include <mutex>

#include "torrent/webtorrent/webrtc/peer_connection.h"

namespace torrent::webtorrent {
namespace {

using webrtc::PeerConnectionImpl;

// Peer connections are made one at a time.
std::mutex& creationMutex() {
  static std::mutex mu;
  return mu;
}

// Both public methods take the same path: make builds the connection, then CreateOffer or Answer
// produces its description. If the second step fails, the connection is closed before the error is
// returned, so a caller gets either a connection with its description or an error and nothing to
// clean up.
class Factory final : public PeerConnectionFactory {
 public:
  explicit Factory(WebRtcSettings settings) : settings_(std::move(settings)) {}

  Result<OfferResult> NewOffer(const log::Logger& logger, const std::vector<std::string>& iceServers,
                               const std::string& offerId, const infohash::T& infoHash,
                               OnDataChannelOpen onOpen) override {
    auto pc = make(logger, iceServers, PeerConnectionImpl::Kind::Offer, {offerId, true, infoHash, nullptr}, std::move(onOpen));
    if (!pc) return std::unexpected(pc.error());
    auto offer = (*pc)->CreateOffer();
    if (!offer) {
      (*pc)->Close();
      return std::unexpected(offer.error());
    }
    return OfferResult{*pc, std::move(*offer)};
  }

  Result<AnswerResult> NewAnsweringPeerConnection(const log::Logger& logger, const std::vector<std::string>& iceServers,
                                                  const OfferContext& offer, OnDataChannelOpen onOpen) override {
    auto pc = make(logger, iceServers, PeerConnectionImpl::Kind::Answer, {offer.Id, false, offer.InfoHash, nullptr},
                   std::move(onOpen));
    // The %w keeps the cause inside the wrapped error, while an error from Answer below is passed
    // on as it is.
    if (!pc) return std::unexpected(ostrim::Errorf("failed to create new connection: %w", pc.error()));
    auto answer = (*pc)->Answer(offer.SessDesc);
    if (!answer) {
      (*pc)->Close();
      return std::unexpected(answer.error());
    }
    return AnswerResult{*pc, std::move(*answer)};
  }

 private:
  Result<std::shared_ptr<PeerConnectionImpl>> make(const log::Logger& logger, const std::vector<std::string>& iceServers,
                                                   PeerConnectionImpl::Kind kind, DataChannelContext ctx,
                                                   OnDataChannelOpen onOpen) {
    // The mutex belongs to the process, not to this factory, so construction is serialized across
    // factories too. It covers New alone: CreateOffer and Answer run after it is released and may
    // overlap between threads.
    std::lock_guard lk(creationMutex());
    return PeerConnectionImpl::New({logger, iceServers, kind, settings_, std::move(ctx), std::move(onOpen)});
  }

  const WebRtcSettings settings_;
};

}  // namespace

PeerConnectionFactoryPtr NewWebRtc(WebRtcSettings settings) { return std::make_shared<Factory>(std::move(settings)); }

// Callers without settings of their own share one factory, built with the defaults on the first
// call. The local static keeps it to a single instance even when threads race here.
PeerConnectionFactoryPtr NewWebRtc() {
  static const PeerConnectionFactoryPtr stack = NewWebRtc(WebRtcSettings{});
  return stack;
}

}  // namespace torrent::webtorrent
