#pragma once
// The thread that runs the WebRTC stack: one GLib main loop for the whole process. ICE sockets,
// DTLS timers and every state change of a peer connection are handled on it.

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <glib.h>

#include "base/immortal.h"

namespace torrent::webtorrent::webrtc {

class Loop {
 public:
  // The process's loop, started on first use and never stopped.
  static Loop& Get();

  GMainContext* Context() const { return ctx_; }
  bool OnLoop() const;
  // Runs f on the loop later, never inline (once the process is exiting: never).
  void Post(std::function<void()> f);
  // Runs f on the loop and waits for it (inline when called on the loop, or once the loop has
  // ended at exit).
  void Run(const std::function<void()>& f);
  // Calls f on the loop every period until f gives false or the timer is cancelled.
  GSource* AddTimer(std::chrono::milliseconds period, std::function<bool()> f);
  // Cancels a timer (loop thread only); clears the handle.
  static void CancelTimer(GSource*& source);

 private:
  friend class ostrim::Immortal<Loop>;
  Loop();
  // Runs the oldest posted function.
  static gboolean runPosted(gpointer loop);
  // Ends the loop and waits for its thread: at exit, before OpenSSL frees what DTLS sessions
  // running on the loop still use.
  void stop();
  bool stopped();
  std::thread thread_;
  bool stopped_ = false;  // under postedMu_
  GMainContext* ctx_;
  GMainLoop* loop_;
  // Posted functions travel through a queue of our own rather than inside GLib's sources: GLib
  // orders its threads with futexes that race detectors cannot see.
  std::mutex postedMu_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace torrent::webtorrent::webrtc
