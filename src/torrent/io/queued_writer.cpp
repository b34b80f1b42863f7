#include "torrent/io/queued_writer.h"

#include <utility>

namespace torrent::io {

QueuedWriter::QueuedWriter(Writer& w) : w_(w), thread_([this] { run(); }) {}

QueuedWriter::~QueuedWriter() { Finish(); }

Error QueuedWriter::Post(std::vector<std::uint8_t> b) {
  {
    std::lock_guard lock(mu_);
    if (err_) return err_;
    writes_.push_back(std::move(b));
  }
  cv_.notify_one();
  return {};
}

Error QueuedWriter::Finish() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_one();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mu_);
  return err_;
}

void QueuedWriter::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return closed_ || !writes_.empty(); });
    if (writes_.empty()) return;
    std::vector<std::uint8_t> b = std::move(writes_.front());
    writes_.pop_front();
    lock.unlock();
    IoResult res = w_.Write(b);
    if (!res.err && res.n < b.size()) res.err = ErrShortWrite();
    lock.lock();
    if (res.err) {
      err_ = res.err;
      writes_.clear();
      return;
    }
  }
}

}  // namespace torrent::io
