/*
 * Records every peer connection that is asked for, with its offer id, infohash, direction and open
 * handler, and does no more on its own. The caller and the factory's list share the same
 * FakePeerConnection, so a test can follow its state through a snapshot. Calling a recorded onOpen
 * by hand plays the part of a channel opening.
 */
#pragma once
// A WebRTC stack without a network: offers and answers are numbered texts, and a channel "opens"
// when a test says so.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "torrent/webtorrent/webrtc/webrtc.h"

namespace torrent::webtorrent::testing {

class FakePeerConnection final : public PeerConnection {
 public:
  Error SetRemoteDescription(const SessionDescription& answer) override {
    std::lock_guard l(mu);
    remote = answer;
    return {};
  }
  Result<CandidatePair> GetSelectedIceCandidatePair() const override {
    return std::unexpected(ostrim::NewError("no pair"));
  }
  Error Close() override {
    closed = true;
    return {};
  }
  // Guards remote, so tests take it before reading that field; closed is atomic and is read
  // without it.
  std::mutex mu;
  std::optional<SessionDescription> remote;
  std::atomic<bool> closed{false};
};

class FakeFactory final : public PeerConnectionFactory {
 public:
  struct Made {
    std::shared_ptr<FakePeerConnection> pc;
    std::string offerId;
    infohash::T infoHash;
    bool answering = false;
    OnDataChannelOpen onOpen;
  };

  Result<OfferResult> NewOffer(const log::Logger&, const std::vector<std::string>&, const std::string& offerId,
                               const infohash::T& infoHash, OnDataChannelOpen onOpen) override {
    std::lock_guard l(mu);
    auto pc = std::make_shared<FakePeerConnection>();
    made.push_back({pc, offerId, infoHash, false, std::move(onOpen)});
    // The number is the length of the list after the push, and answering connections count too:
    // after one offer and one answer, the next is "fake offer 3".
    return OfferResult{pc, SessionDescription{"offer", "fake offer " + std::to_string(made.size())}};
  }
  Result<AnswerResult> NewAnsweringPeerConnection(const log::Logger&, const std::vector<std::string>&, const OfferContext& offer,
                                                  OnDataChannelOpen onOpen) override {
    std::lock_guard l(mu);
    auto pc = std::make_shared<FakePeerConnection>();
    made.push_back({pc, offer.Id, offer.InfoHash, true, std::move(onOpen)});
    // Repeating the offer's text shows which offer was answered: "remote" gives "fake answer to
    // remote".
    return AnswerResult{pc, SessionDescription{"answer", "fake answer to " + offer.SessDesc.sdp}};
  }

  // A copy, because the list can grow on a client's thread while the test walks through it.
  std::vector<Made> snapshot() {
    std::lock_guard l(mu);
    return made;
  }
  std::size_t count(bool answering) {
    std::lock_guard l(mu);
    std::size_t n = 0;
    for (const auto& m : made) n += m.answering == answering;
    return n;
  }

 private:
  std::mutex mu;
  std::vector<Made> made;
};

}  // namespace torrent::webtorrent::testing
