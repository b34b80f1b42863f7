#pragma once
// The thread that runs the WebRTC stack: one GLib main loop for the whole process. ICE sockets,
// DTLS timers and every state change of a peer connection are handled on it.

#include <chrono>
#include <functional>

#include <glib.h>

#include "base/immortal.h"

namespace torrent::webtorrent::webrtc {

class Loop {
 public:
  // The process's loop, started on first use and never stopped.
  static Loop& Get();

  GMainContext* Context() const { return ctx_; }
  bool OnLoop() const;
  // Runs f on the loop later, never inline.
  void Post(std::function<void()> f);
  // Runs f on the loop and waits for it (inline when called on the loop).
  void Run(const std::function<void()>& f);
  // Calls f on the loop every period until f gives false or the timer is cancelled.
  GSource* AddTimer(std::chrono::milliseconds period, std::function<bool()> f);
  // Cancels a timer (loop thread only); clears the handle.
  static void CancelTimer(GSource*& source);

 private:
  friend class ostrim::Immortal<Loop>;
  Loop();
  GMainContext* ctx_;
  GMainLoop* loop_;
};

}  // namespace torrent::webtorrent::webrtc
