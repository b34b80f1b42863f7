#pragma once
// WebRTC peer connections and data channels for WebTorrent: the objects behind the WebSocket
// tracker client's offers and answers. ICE (libnice), DTLS (OpenSSL) and SCTP (usrsctp) are
// driven here; SDP and the data-channel establishment protocol are our own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "torrent/log/logger.h"
#include "torrent/net/conn.h"
#include "torrent/types/infohash/infohash.h"

namespace torrent::webtorrent {

using ostrim::Error;
template <class T>
using Result = ostrim::Result<T>;

// A session description as it travels in the tracker's JSON: "type" is "offer" or "answer".
struct SessionDescription {
  std::string type;
  std::string sdp;
};

// The ICE candidate pair a peer connection settled on.
struct CandidatePair {
  net::AddrPtr local;
  net::AddrPtr remote;
};

// An opened data channel. As a net::Conn it is a plain byte stream (each Write is one binary
// message; Read hands out message bytes in order), so the peer wire code runs over it unchanged.
// Close closes the channel and its peer connection; it always succeeds and may be repeated.
class DataChannelConn : public net::Conn {
 public:
  struct Message {
    std::vector<std::uint8_t> data;
    bool isString = false;
  };
  // The next whole message with its kind; ErrEOF once the channel has ended.
  virtual Result<Message> ReadDataChannel() = 0;
  virtual Error WriteDataChannel(std::span<const std::uint8_t> data, bool isString) = 0;
};
using DataChannelConnPtr = std::shared_ptr<DataChannelConn>;

// The wrapped peer connection.
class PeerConnection {
 public:
  virtual ~PeerConnection() = default;
  // Completes an own offer with the answer that came back through the tracker.
  virtual Error SetRemoteDescription(const SessionDescription& answer) = 0;
  virtual Result<CandidatePair> GetSelectedIceCandidatePair() const = 0;
  // Closes the connection (and every channel on it). Closing twice is allowed.
  virtual Error Close() = 0;
};
using PeerConnectionPtr = std::shared_ptr<PeerConnection>;

// Given to the open handler with each opened channel.
struct DataChannelContext {
  std::string OfferId;  // byte string form, as sent or received
  bool LocalOffered = false;
  infohash::T InfoHash;
  PeerConnectionPtr peerConnection;
};

// Receives every opened data channel and owns it from then on. Runs on the stack's own thread:
// it must not block for long.
using OnDataChannelOpen = std::function<void(DataChannelConnPtr, DataChannelContext)>;

struct OfferResult {
  PeerConnectionPtr peerConnection;
  SessionDescription offer;  // with every gathered candidate
};

struct AnswerResult {
  PeerConnectionPtr peerConnection;
  SessionDescription answer;  // with every gathered candidate
};

// An offer received through the tracker.
struct OfferContext {
  SessionDescription SessDesc;
  std::string Id;  // byte string form, as received
  infohash::T InfoHash;
};

// Makes peer connections. The tracker client talks to this interface, so its own tests can run
// without a network stack; NewWebRtc gives the real one.
class PeerConnectionFactory {
 public:
  virtual ~PeerConnectionFactory() = default;
  // An own offer: a peer connection with one data channel labelled "webrtc-datachannel", and the
  // offer after complete ICE gathering. onOpen is called when the answering side connects.
  virtual Result<OfferResult> NewOffer(const log::Logger& logger,
                                       const std::vector<std::string>& iceServers,
                                       const std::string& offerId, const infohash::T& infoHash,
                                       OnDataChannelOpen onOpen) = 0;
  // Answers another peer's offer. The peer connection closes itself after 30 seconds unless a
  // data channel opens on it first.
  virtual Result<AnswerResult> NewAnsweringPeerConnection(const log::Logger& logger,
                                                          const std::vector<std::string>& iceServers,
                                                          const OfferContext& offer,
                                                          OnDataChannelOpen onOpen) = 0;
};
using PeerConnectionFactoryPtr = std::shared_ptr<PeerConnectionFactory>;

// The process's WebRTC stack (made on first use).
PeerConnectionFactoryPtr NewWebRtc();

// What a stack made for a particular use (tests) may change; NewWebRtc keeps the defaults.
struct WebRtcSettings {
  // An answering peer connection closes itself when no data channel opens in this time.
  std::chrono::milliseconds answerTimeout{30000};
  // Any peer connection closes itself when no data channel opens in this time after both
  // descriptions are known: a peer that never completes ICE or DTLS holds nothing for long.
  std::chrono::milliseconds connectTimeout{30000};
  // Peer connections of the process on which no channel has opened yet, at most; making one
  // more fails.
  std::size_t maxHalfOpen = 128;
  // When not empty, the only local addresses candidates are gathered on.
  std::vector<std::string> localAddresses;
};
PeerConnectionFactoryPtr NewWebRtc(WebRtcSettings settings);

}  // namespace torrent::webtorrent
