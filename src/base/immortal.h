#pragma once
// Static storage whose object is never destroyed. Process-wide state that threads may still use
// while the process exits (a detached timer, a late log line) lives in one of these, so that
// nothing reads it after its destructor ran.

#include <new>
#include <utility>

namespace ostrim {

template <class T>
class Immortal {
 public:
  template <class... A>
  explicit Immortal(A&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<A>(args)...);
  }
  Immortal(const Immortal&) = delete;
  Immortal& operator=(const Immortal&) = delete;

  T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
  const T& get() const { return *std::launder(reinterpret_cast<const T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace ostrim
