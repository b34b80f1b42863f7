#pragma once
// bittorrent-tracker's WebSocket tracker, a child process on a free loopback port for the life
// of the object; its announce events arrive as lines of JSON.

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "tracker/tracker_process.h"

namespace torrent::webtorrent::testing {

class NodeWsTracker {
 public:
  // On the given port, or a free one.
  explicit NodeWsTracker(int port = 0) {
    const std::string src = OSTRIM_SOURCE_DIR;
    proc_ = std::make_unique<torrent::testing::ChildProcess>(std::vector<std::string>{
        "node", src + "/tests/torrent/webtorrent/ws_tracker.js", src + "/third_party/tracker-oracle", std::to_string(port)});
    const std::string line = proc_->readLine(std::chrono::seconds(30));
    if (std::sscanf(line.c_str(), "{\"ws\":%d}", &port_) != 1) throw std::runtime_error("bittorrent-tracker did not start: " + line);
  }
  static bool installed() { return torrent::testing::NodeTracker::installed(); }
  int port() const { return port_; }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/"; }
  // The next event line; empty at the deadline.
  std::string event(std::chrono::milliseconds timeout) { return proc_->readLine(timeout); }

 private:
  std::unique_ptr<torrent::testing::ChildProcess> proc_;
  int port_ = 0;
};

}  // namespace torrent::webtorrent::testing
