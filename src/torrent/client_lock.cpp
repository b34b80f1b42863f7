#include "torrent/client_lock.h"

#include <utility>

#include "base/fatal.h"

namespace torrent {

ClientLock::ClientLock() {
  pthread_rwlockattr_t attr;
  pthread_rwlockattr_init(&attr);
  // glibc's default lets a steady stream of readers starve a writer; every change of engine state
  // is a writer, so writers go first.
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  if (pthread_rwlock_init(&internal_, &attr) != 0) ostrim::fatal("client lock: pthread_rwlock_init failed");
  pthread_rwlockattr_destroy(&attr);
}

ClientLock::~ClientLock() { pthread_rwlock_destroy(&internal_); }

void ClientLock::Lock() { pthread_rwlock_wrlock(&internal_); }

void ClientLock::Unlock() {
  // Read once: whatever the actions queue meanwhile lands beyond this length and is dropped.
  const std::size_t n = unlockActions_.size();
  running_ = true;
  for (std::size_t i = 0; i < n; ++i) {
    // Moved out: an action that queues may grow (and reallocate) the list under our feet.
    auto action = std::move(unlockActions_[i]);
    action();
  }
  running_ = false;
  unlockActions_.clear();
  pthread_rwlock_unlock(&internal_);
}

void ClientLock::RLock() { pthread_rwlock_rdlock(&internal_); }

void ClientLock::RUnlock() { pthread_rwlock_unlock(&internal_); }

void ClientLock::Defer(std::function<void()> action) {
  if (running_) return;
  unlockActions_.push_back(std::move(action));
}

}  // namespace torrent
