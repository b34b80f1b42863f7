#pragma once
// One peer connection: ICE, DTLS and the SCTP association over them, and the data channels on
// it. Every state change happens on the stack's thread; writers send from their own threads. A
// connection stays alive (held by the stack) until it is closed, by its owner, its stream, or
// one of its timers.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "torrent/webtorrent/webrtc/dtls.h"
#include "torrent/webtorrent/webrtc/ice.h"
#include "torrent/webtorrent/webrtc/sctp.h"
#include "torrent/webtorrent/webrtc/sdp.h"
#include "torrent/webtorrent/webrtc/webrtc.h"

typedef struct _GSource GSource;

namespace torrent::webtorrent::webrtc {

class DataChannelConnImpl;

class PeerConnectionImpl final : public PeerConnection,
                                 public IceHandler,
                                 public SctpHandler,
                                 public std::enable_shared_from_this<PeerConnectionImpl> {
 public:
  enum class Kind { Offer, Answer };
  struct Params {
    log::Logger logger;
    std::vector<std::string> iceServers;
    Kind kind = Kind::Offer;
    WebRtcSettings settings;
    DataChannelContext context;  // without peerConnection
    OnDataChannelOpen onOpen;
  };

  static Result<std::shared_ptr<PeerConnectionImpl>> New(Params p);
  ~PeerConnectionImpl() override;

  // Adds the "webrtc-datachannel" channel and gives the gathered offer.
  Result<SessionDescription> CreateOffer();
  // Takes the peer's offer and gives the gathered answer.
  Result<SessionDescription> Answer(const SessionDescription& offer);

  Error SetRemoteDescription(const SessionDescription& answer) override;
  Result<CandidatePair> GetSelectedIceCandidatePair() const override;
  Error Close() override;

  // For the channels.
  Error sendMessage(std::uint16_t sid, std::uint32_t ppid, std::span<const std::uint8_t> data,
                    net::Clock::time_point deadline);
  // The largest message the peer takes (0: no limit).
  std::uint64_t remoteMaxMessageSize() const { return remote_.maxMessageSize; }
  void resumeReading();

 private:
  explicit PeerConnectionImpl(Params p);

  // IceHandler and SctpHandler.
  void iceGatheringDone() override;
  void iceConnected() override;
  void iceFailed() override;
  void iceData(std::span<const std::uint8_t> datagram) override;
  void sctpOutput(std::span<const std::uint8_t> packet) override;
  void sctpReadable() override;
  void sctpWritable() override;

  Error gather();
  sdp::Description localDescription(sdp::Setup setup) const;
  // Applies the peer's description (loop thread); dtlsClient says which end we take.
  Error applyRemote(const sdp::Description& d, bool dtlsClient);
  void handleDtls(DtlsSession::Output out);
  void send(std::vector<Datagram>& datagrams);
  void drain();
  void handleMessage(SctpAssociation::Message m);
  void handleControl(std::uint16_t sid, std::span<const std::uint8_t> data);
  void opened(const std::shared_ptr<DataChannelConnImpl>& ch);
  void endChannels();
  void setState(std::string_view state);
  void fail(const Error& err);
  // Tears everything down; loop thread; idempotent.
  void teardown();
  std::shared_ptr<PeerConnectionImpl> self() { return shared_from_this(); }

  Params p_;
  std::unique_ptr<IceAgent> ice_;
  std::unique_ptr<DtlsSession> dtls_;
  std::unique_ptr<SctpAssociation> sctp_;  // set on the loop before any channel opens
  sdp::Description remote_;
  bool remoteSet_ = false;
  bool dtlsClient_ = false;
  bool sctpUp_ = false;
  bool anyOpened_ = false;
  // Whether this connection still counts among the half-open ones of the process.
  std::atomic<bool> halfOpenSlot_{true};
  void releaseHalfOpenSlot();
  bool paused_ = false;
  std::string state_ = "new";
  std::atomic<bool> closed_{false};
  std::atomic<bool> drainPosted_{false};
  GSource* dtlsTimer_ = nullptr;
  GSource* connectTimer_ = nullptr;
  std::shared_ptr<DataChannelConnImpl> localChannel_;  // the offer's channel until it opens
  std::string localLabel_;
  std::map<std::uint16_t, std::weak_ptr<DataChannelConnImpl>> channels_;
  std::map<std::uint16_t, std::vector<std::uint8_t>> partial_;  // deprecated partial messages

  std::mutex mu_;  // gathering and writers
  std::condition_variable cv_;
  bool gathered_ = false;
  std::uint64_t writeGen_ = 0;
};

}  // namespace torrent::webtorrent::webrtc
