#pragma once
// Writes posted byte strings to a writer on a thread of its own, so that a handshake can send
// and receive at the same time whatever the stream's buffering: two peers that both write before
// they read never wait for each other.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "torrent/io/io.h"

namespace torrent::io {

class QueuedWriter {
 public:
  // Starts the writing thread; w must outlive Finish(), or, when keepAlive owns w, the thread
  // (which then holds keepAlive until it ends).
  explicit QueuedWriter(Writer& w, std::shared_ptr<void> keepAlive = nullptr);
  // Finishes unless the owner finished or abandoned it.
  ~QueuedWriter();
  QueuedWriter(const QueuedWriter&) = delete;
  QueuedWriter& operator=(const QueuedWriter&) = delete;

  // Queues b behind the earlier posts and returns at once: the first write error once one
  // happened (b is then dropped), else nil.
  Error Post(std::vector<std::uint8_t> b);
  // Posts nothing more, waits until everything queued is written or a write failed, and gives
  // the first write error. Later calls give the same answer.
  Error Finish();
  // Posts nothing more and returns at once: the thread writes what is queued and ends on its
  // own, or at its first write error (closing the stream makes one). Without keepAlive there is
  // nothing that keeps w alive for it, so this waits as Finish does.
  void Abandon();

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::vector<std::uint8_t>> writes;
    bool closed = false;
    Error err;
  };
  static void run(Writer& w, State& s);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  bool keptAlive_;
  std::thread thread_;
};

}  // namespace torrent::io
