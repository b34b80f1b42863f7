#include "torrent/webtorrent/webrtc/loop.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/immortal.h"

namespace torrent::webtorrent::webrtc {
namespace {

thread_local bool onLoopThread = false;

gboolean runOnce(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

gboolean runRepeating(gpointer data) {
  return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

template <class F>
void deleteFn(gpointer data) {
  delete static_cast<F*>(data);
}

}  // namespace

Loop::Loop() : ctx_(g_main_context_new()), loop_(g_main_loop_new(ctx_, FALSE)) {
  std::thread([this] {
    onLoopThread = true;
    g_main_context_push_thread_default(ctx_);
    g_main_loop_run(loop_);
  }).detach();
}

Loop& Loop::Get() {
  static ostrim::Immortal<Loop> loop;
  return loop.get();
}

bool Loop::OnLoop() const { return onLoopThread; }

void Loop::Post(std::function<void()> f) {
  GSource* s = g_idle_source_new();
  g_source_set_priority(s, G_PRIORITY_DEFAULT);
  g_source_set_callback(s, runOnce, new std::function<void()>(std::move(f)), deleteFn<std::function<void()>>);
  g_source_attach(s, ctx_);
  g_source_unref(s);
}

void Loop::Run(const std::function<void()>& f) {
  if (OnLoop()) {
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
