#include "torrent/io/pipe.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace torrent::io {

struct PipeState {
  std::mutex mu;
  std::condition_variable cv;
  // The writer's pending bytes; valid while the writer waits inside Write.
  std::span<const std::uint8_t> pending;
  bool readClosed = false;
  bool writeClosed = false;
  Error readErr;   // what writers see after the read end closed
  Error writeErr;  // what readers see after the write end closed
  bool writing = false;
};

std::pair<PipeReader, PipeWriter> Pipe() {
  auto s = std::make_shared<PipeState>();
  return {PipeReader(s), PipeWriter(s)};
}

IoResult PipeReader::Read(std::span<std::uint8_t> buf) {
  std::unique_lock lock(s_->mu);
  for (;;) {
    if (s_->readClosed) return {0, ErrClosedPipe()};
    if (!s_->pending.empty()) {
      const std::size_t n = std::min(buf.size(), s_->pending.size());
      if (n) std::memcpy(buf.data(), s_->pending.data(), n);
      s_->pending = s_->pending.subspan(n);
      s_->cv.notify_all();
      return {n, {}};
    }
    if (s_->writeClosed) return {0, s_->writeErr ? s_->writeErr : ErrEOF()};
    s_->cv.wait(lock);
  }
}

Error PipeReader::CloseWithError(const Error& err) {
  std::lock_guard lock(s_->mu);
  if (!s_->readClosed) {
    s_->readClosed = true;
    s_->readErr = err ? err : ErrClosedPipe();
  }
  s_->cv.notify_all();
  return {};
}

IoResult PipeWriter::Write(std::span<const std::uint8_t> buf) {
  std::unique_lock lock(s_->mu);
  // One write at a time, so readers see each write's bytes in one run.
  s_->cv.wait(lock, [&] { return !s_->writing || s_->readClosed || s_->writeClosed; });
  if (s_->writeClosed) return {0, ErrClosedPipe()};
  if (s_->readClosed) return {0, s_->readErr};
  s_->writing = true;
  s_->pending = buf;
  s_->cv.notify_all();
  s_->cv.wait(lock, [&] { return s_->pending.empty() || s_->readClosed; });
  const std::size_t n = buf.size() - s_->pending.size();
  s_->pending = {};
  s_->writing = false;
  s_->cv.notify_all();
  if (n < buf.size()) return {n, s_->readErr};
  return {n, {}};
}

Error PipeWriter::CloseWithError(const Error& err) {
  std::lock_guard lock(s_->mu);
  if (!s_->writeClosed) {
    s_->writeClosed = true;
    s_->writeErr = err;
  }
  s_->cv.notify_all();
  return {};
}

}  // namespace torrent::io
