/*
 * Spawns a Python peer with piped standard input and output and trades session descriptions with
 * it, one JSON object per line. A failed spawn leaves pid_ at -1, which makes reads fail at once
 * and the destructor skip its wait. The destructor closes the child's input, reaps the child, then
 * closes its output.
 */
#include "aiortc_peer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "base/format.h"
#include "seeder.h"

namespace torrent::webtorrent::testing {

AiortcPeer::AiortcPeer(const std::string& role, const std::string& scenario) {
  const ostrim::Error err = torrent::testing::SpawnPiped(
      {"/usr/bin/python3", OSTRIM_SOURCE_DIR "/tests/torrent/webtorrent/webrtc/aiortc_peer.py", role, scenario}, pid_,
      stdin_, stdout_);
  if (err) pid_ = -1;
}

AiortcPeer::~AiortcPeer() {
  if (stdin_ >= 0) ::close(stdin_);
  if (pid_ > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    // waitpid gives 0 while the child still runs. After ten seconds it is killed, and the blocking
    // waitpid then reaps it so no zombie stays.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (stdout_ >= 0) ::close(stdout_);
}

ostrim::Result<SessionDescription> AiortcPeer::ReadDescription(std::chrono::seconds within) {
  if (pid_ <= 0) return std::unexpected(ostrim::NewError("aiortc peer not running"));
  auto line = torrent::testing::ReadLine(stdout_, std::chrono::steady_clock::now() + within);
  if (!line) return std::unexpected(line.error());
  const auto j = nlohmann::json::parse(*line, nullptr, false);
  // With exceptions off, bad JSON parses to a discarded value, which fails is_object().
  if (!j.is_object() || !j.contains("type") || !j.contains("sdp")) {
    return std::unexpected(ostrim::Errorf("aiortc peer wrote %q", *line));
  }
  return SessionDescription{j["type"].get<std::string>(), j["sdp"].get<std::string>()};
}

ostrim::Error AiortcPeer::WriteDescription(const SessionDescription& d) {
  // dump() escapes the line breaks inside the SDP, so the only raw newline is the one that ends
  // the message.
  const std::string line = nlohmann::json{{"type", d.type}, {"sdp", d.sdp}}.dump() + "\n";
  std::size_t off = 0;
  while (off < line.size()) {
    const ssize_t n = ::write(stdin_, line.data() + off, line.size() - off);
    if (n <= 0) return ostrim::NewError("writing to the aiortc peer failed");
    off += static_cast<std::size_t>(n);
  }
  return nullptr;
}

}  // namespace torrent::webtorrent::testing
