#pragma once
// A socket descriptor shared by the threads that use it. Close marks it closed and shuts it
// down, which wakes a thread blocked in poll on it; the descriptor is released by whichever of
// Close and the last thread inside a call comes last, so it is never reused under a caller.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "torrent/net/conn.h"

namespace torrent::net {

class SharedFd {
 public:
  explicit SharedFd(int fd) : fd_(fd) {}
  ~SharedFd();
  SharedFd(const SharedFd&) = delete;
  SharedFd& operator=(const SharedFd&) = delete;

  // Scoped use of the descriptor; fd() is -1 when the socket is already closed.
  class Use {
   public:
    explicit Use(SharedFd& s) : s_(s), fd_(s.acquire()) {}
    ~Use() {
      if (fd_ >= 0) s_.release();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    int fd() const { return fd_; }

   private:
    SharedFd& s_;
    int fd_;
  };

  // Idempotent. With reset, the peer sees a reset instead of an orderly end.
  Error Close(bool reset = false);
  bool closed() const;

 private:
  int acquire();
  void release();

  mutable std::mutex mu_;
  int fd_;
  int users_ = 0;
  bool closed_ = false;
};

// Time left until t for poll: -1 for no deadline, 0 when passed, else rounded-up milliseconds.
int pollTimeout(Clock::time_point t);

// Waits until fd is ready for events or the deadline passes. Gives 0 when ready, else an error
// (ErrDeadline on a passed deadline).
Error waitFd(int fd, short events, Clock::time_point deadline);

// The address behind a sockaddr (IPv4 or IPv6), under network.
AddrPtr sockaddrToAddr(std::string_view network, const void* sa);
// Fills a sockaddr_storage for ip:port; gives its length.
unsigned fillSockaddr(void* storage, const IP& ip, std::uint16_t port);

class DeadlineCell {
 public:
  void set(Clock::time_point t) { rep_.store(t.time_since_epoch().count(), std::memory_order_relaxed); }
  Clock::time_point get() const {
    return Clock::time_point(Clock::duration(rep_.load(std::memory_order_relaxed)));
  }

 private:
  std::atomic<Clock::rep> rep_{NoDeadline.time_since_epoch().count()};
};

}  // namespace torrent::net
