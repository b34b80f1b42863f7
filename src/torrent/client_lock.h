#pragma once
// The client lock: a writer-preferring read-write lock whose exclusive release first runs the
// actions queued while it was held. Actions publish state changes only once the change that
// caused them is complete, and before any other thread can observe the state.

#include <pthread.h>

#include <functional>
#include <vector>

namespace torrent {

class ClientLock {
 public:
  ClientLock();
  ~ClientLock();
  ClientLock(const ClientLock&) = delete;
  ClientLock& operator=(const ClientLock&) = delete;

  void Lock();
  // Runs the queued actions in queue order, still holding the lock, then releases it. Actions
  // queued by a running action are dropped: queued actions do not queue further actions.
  void Unlock();
  void RLock();
  // Never runs queued actions.
  void RUnlock();
  // Queues an action for the next Unlock. The caller holds the exclusive side.
  void Defer(std::function<void()> action);

  // BasicLockable, so that std::unique_lock and std::condition_variable_any work over the
  // exclusive side (a condition wait's release runs the queued actions too).
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  pthread_rwlock_t internal_;
  std::vector<std::function<void()>> unlockActions_;
  // Set while Unlock runs the queue, so that Defer from an action drops it.
  bool running_ = false;
};

// Holds the shared side for a scope.
class SharedClientLock {
 public:
  explicit SharedClientLock(ClientLock& mu) : mu_(mu) { mu_.RLock(); }
  ~SharedClientLock() { mu_.RUnlock(); }
  SharedClientLock(const SharedClientLock&) = delete;
  SharedClientLock& operator=(const SharedClientLock&) = delete;

 private:
  ClientLock& mu_;
};

// Releases the exclusive side for a scope (running queued actions) and takes it back at the end;
// for a task that holds the lock for long and waits for a socket or writes with it released.
class ScopedClientUnlock {
 public:
  explicit ScopedClientUnlock(ClientLock& mu) : mu_(mu) { mu_.Unlock(); }
  ~ScopedClientUnlock() { mu_.Lock(); }
  ScopedClientUnlock(const ScopedClientUnlock&) = delete;
  ScopedClientUnlock& operator=(const ScopedClientUnlock&) = delete;

 private:
  ClientLock& mu_;
};

}  // namespace torrent
