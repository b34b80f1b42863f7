#include "torrent/webtorrent/webrtc/loop.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <openssl/ssl.h>

#include "base/immortal.h"

namespace torrent::webtorrent::webrtc {
namespace {

thread_local bool onLoopThread = false;

gboolean runRepeating(gpointer data) {
  return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

template <class F>
void deleteFn(gpointer data) {
  delete static_cast<F*>(data);
}

}  // namespace

Loop::Loop() : ctx_(g_main_context_new()), loop_(g_main_loop_new(ctx_, FALSE)) {
  // OpenSSL frees its tables at exit; exit handlers run last registered first, so ours, made
  // after OpenSSL surely has its own, ends the loop before that.
  OPENSSL_init_ssl(0, nullptr);
  thread_ = std::thread([this] {
    onLoopThread = true;
    g_main_context_push_thread_default(ctx_);
    g_main_loop_run(loop_);
  });
  std::atexit([] { Loop::Get().stop(); });
}

void Loop::stop() {
  {
    std::lock_guard lk(postedMu_);
    if (stopped_) return;
    stopped_ = true;
    posted_.clear();
  }
  g_main_loop_quit(loop_);
  g_main_context_wakeup(ctx_);
  if (OnLoop()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

bool Loop::stopped() {
  std::lock_guard lk(postedMu_);
  return stopped_;
}

Loop& Loop::Get() {
  static ostrim::Immortal<Loop> loop;
  return loop.get();
}

bool Loop::OnLoop() const { return onLoopThread; }

void Loop::Post(std::function<void()> f) {
  {
    std::lock_guard lk(postedMu_);
    if (stopped_) return;
    posted_.push_back(std::move(f));
  }
  // One idle source per function, each running the oldest: the order of posting is kept
  // whichever source GLib dispatches first.
  GSource* s = g_idle_source_new();
  g_source_set_priority(s, G_PRIORITY_DEFAULT);
  g_source_set_callback(s, runPosted, this, nullptr);
  g_source_attach(s, ctx_);
  g_source_unref(s);
}

gboolean Loop::runPosted(gpointer loop) {
  auto* self = static_cast<Loop*>(loop);
  std::function<void()> f;
  {
    std::lock_guard lk(self->postedMu_);
    if (self->posted_.empty()) return G_SOURCE_REMOVE;
    f = std::move(self->posted_.front());
    self->posted_.pop_front();
  }
  f();
  return G_SOURCE_REMOVE;
}

void Loop::Run(const std::function<void()>& f) {
  // Nothing else runs on an ended loop.
  if (OnLoop() || stopped()) {
    f();
    return;
  }
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  Post([&] {
    f();
    std::lock_guard lk(mu);
    done = true;
    cv.notify_all();
  });
  std::unique_lock lk(mu);
  cv.wait(lk, [&] { return done; });
}

GSource* Loop::AddTimer(std::chrono::milliseconds period, std::function<bool()> f) {
  GSource* s = g_timeout_source_new(static_cast<guint>(period.count()));
  g_source_set_callback(s, runRepeating, new std::function<bool()>(std::move(f)), deleteFn<std::function<bool()>>);
  g_source_attach(s, ctx_);
  return s;
}

void Loop::CancelTimer(GSource*& source) {
  if (source == nullptr) return;
  g_source_destroy(source);
  g_source_unref(source);
  source = nullptr;
}

}  // namespace torrent::webtorrent::webrtc
