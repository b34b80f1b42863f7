#pragma once
// ICE through libnice: one stream of one component, host candidates (and server-reflexive ones
// when a STUN server is given), all gathered before the description leaves. Made, used for
// its signals and destroyed on the loop thread; Send may be called from any thread.

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "torrent/webtorrent/webrtc/sdp.h"

typedef struct _NiceAgent NiceAgent;

namespace torrent::webtorrent::webrtc {

using ostrim::Error;
template <class T>
using Result = ostrim::Result<T>;

class IceHandler {
 public:
  virtual ~IceHandler() = default;
  virtual void iceGatheringDone() = 0;
  virtual void iceConnected() = 0;
  virtual void iceFailed() = 0;
  virtual void iceData(std::span<const std::uint8_t> datagram) = 0;
};

struct StunServer {
  std::string ip;
  std::uint16_t port = 3478;
};

// The first "stun:" URL of the list, resolved to an address; other schemes are skipped.
std::optional<StunServer> StunServerOf(const std::vector<std::string>& iceServers);

struct IceEndpoint {
  std::string ip;
  std::uint16_t port = 0;
};

class IceAgent {
 public:
  // localAddresses, when not empty, are the only addresses gathered on.
  IceAgent(IceHandler* handler, bool controlling, const std::optional<StunServer>& stun,
           const std::vector<std::string>& localAddresses);
  ~IceAgent();
  IceAgent(const IceAgent&) = delete;
  IceAgent& operator=(const IceAgent&) = delete;

  Error Gather();
  std::vector<sdp::Candidate> LocalCandidates() const;
  std::pair<std::string, std::string> LocalCredentials() const;
  Error SetRemote(const std::string& ufrag, const std::string& pwd, const std::vector<sdp::Candidate>& candidates);
  void Send(std::span<const std::uint8_t> datagram);
  std::optional<std::pair<IceEndpoint, IceEndpoint>> SelectedPair() const;
  // Stops the agent; later sends are dropped. Loop thread.
  void Stop();

 private:
  void enlargeBuffers();

  IceHandler* handler_;
  mutable std::shared_mutex mu_;  // exclusive only to stop the agent
  NiceAgent* agent_;
  unsigned stream_ = 0;
  bool connected_ = false;
  friend struct IceSignals;
};

}  // namespace torrent::webtorrent::webrtc
