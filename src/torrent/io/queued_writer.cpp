/*
 * Runs the writes on one thread fed from a mutex-guarded queue. Post appends, run pops and writes
 * in order, and the first failure is stored for Post and Finish to return. Closing still lets the
 * queue drain, because run ends on an empty queue, not on closed alone.
 */
#include "torrent/io/queued_writer.h"

#include <utility>

namespace torrent::io {

// The thread holds its own reference to the state, so it can outlive this object after Abandon.
QueuedWriter::QueuedWriter(Writer& w, std::shared_ptr<void> keepAlive)
    : keptAlive_(keepAlive != nullptr),
      thread_([&w, s = state_, keep = std::move(keepAlive)] { run(w, *s); }) {}

QueuedWriter::~QueuedWriter() { Finish(); }

Error QueuedWriter::Post(std::vector<std::uint8_t> b) {
  {
    std::lock_guard lock(state_->mu);
    if (state_->err) return state_->err;
    state_->writes.push_back(std::move(b));
  }
  state_->cv.notify_one();
  return {};
}

Error QueuedWriter::Finish() {
  {
    std::lock_guard lock(state_->mu);
    state_->closed = true;
  }
  state_->cv.notify_one();
  // Joined without the lock, which run needs in order to end.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(state_->mu);
  return state_->err;
}

void QueuedWriter::Abandon() {
  if (!keptAlive_) {
    (void)Finish();
    return;
  }
  {
    std::lock_guard lock(state_->mu);
    state_->closed = true;
  }
  state_->cv.notify_one();
  if (thread_.joinable()) thread_.detach();
}

void QueuedWriter::run(Writer& w, State& s) {
  std::unique_lock lock(s.mu);
  for (;;) {
    s.cv.wait(lock, [&] { return s.closed || !s.writes.empty(); });
    if (s.writes.empty()) return;
    std::vector<std::uint8_t> b = std::move(s.writes.front());
    s.writes.pop_front();
    // Unlocked so that Post does not wait for a slow writer.
    lock.unlock();
    IoResult res = w.Write(b);
    if (!res.err && res.n < b.size()) res.err = ErrShortWrite();
    lock.lock();
    if (res.err) {
      s.err = res.err;
      s.writes.clear();
      return;
    }
  }
}

}  // namespace torrent::io
