#pragma once
// Writes posted byte strings to a writer on a thread of its own, so that a handshake can send
// and receive at the same time whatever the stream's buffering: two peers that both write before
// they read never wait for each other.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "torrent/io/io.h"

namespace torrent::io {

class QueuedWriter {
 public:
  // Starts the writing thread; w must outlive Finish().
  explicit QueuedWriter(Writer& w);
  // Finishes if the owner did not.
  ~QueuedWriter();
  QueuedWriter(const QueuedWriter&) = delete;
  QueuedWriter& operator=(const QueuedWriter&) = delete;

  // Queues b behind the earlier posts and returns at once: the first write error once one
  // happened (b is then dropped), else nil.
  Error Post(std::vector<std::uint8_t> b);
  // Posts nothing more, waits until everything queued is written or a write failed, and gives
  // the first write error. Later calls give the same answer.
  Error Finish();

 private:
  void run();

  Writer& w_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::vector<std::uint8_t>> writes_;
  bool closed_ = false;
  Error err_;
  std::thread thread_;
};

}  // namespace torrent::io
