#pragma once
// Runs aiortc_peer.py (python3-aiortc) as the other end of a peer connection; descriptions are
// exchanged over its standard input and output.

#include <sys/types.h>

#include <chrono>
#include <string>

#include "torrent/webtorrent/webrtc/webrtc.h"

namespace torrent::webtorrent::testing {

class AiortcPeer {
 public:
  // role: "offer" or "answer"; scenario: "echo" or "wire".
  AiortcPeer(const std::string& role, const std::string& scenario);
  ~AiortcPeer();
  AiortcPeer(const AiortcPeer&) = delete;
  AiortcPeer& operator=(const AiortcPeer&) = delete;

  ostrim::Result<SessionDescription> ReadDescription(std::chrono::seconds within = std::chrono::seconds(30));
  ostrim::Error WriteDescription(const SessionDescription& d);

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

}  // namespace torrent::webtorrent::testing
