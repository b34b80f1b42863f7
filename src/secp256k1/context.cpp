#include "secp256k1/context.h"

#include <sched.h>

#include <new>
#include <thread>
#include <utility>

#include "base/fatal.h"
#include "secp256k1/callbacks.h"
#include "secp256k1/curve.h"
#include "secp256k1/ext.h"

namespace ostrim::secp256k1 {

namespace {

// Holds an object that is never destroyed, so that what it points to stays reachable, and
// usable by threads still running, while the process exits.
template <class T>
class Immortal {
 public:
  template <class... A>
  explicit Immortal(A&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<A>(args)...);
  }
  const T& get() const { return *std::launder(reinterpret_cast<const T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

std::vector<secp256k1_context*> makeCpuContexts() {
  std::vector<secp256k1_context*> v;
  const unsigned n = logicalProcessorCount();
  v.reserve(n);
  for (unsigned i = 0; i < n; ++i) v.push_back(initContext());
  return v;
}

}  // namespace

secp256k1_context* initContext() {
  secp256k1_context* ctx = secp256k1_context_create_sign_verify();
  if (ctx == nullptr) fatal("libsecp256k1 error");
  secp256k1_context_set_illegal_callback(ctx, illegalArgumentCallback, nullptr);
  secp256k1_context_set_error_callback(ctx, internalErrorCallback, nullptr);
  return ctx;
}

const Context& sharedContext() {
  // Trivially destructible, and the library context itself is never freed: threads may still
  // verify while the process exits.
  static const Context shared{initContext()};
  return shared;
}

const std::vector<secp256k1_context*>& cpuContexts() {
  static const Immortal<std::vector<secp256k1_context*>> contexts(makeCpuContexts());
  return contexts.get();
}

unsigned logicalProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

void init() {
  (void)S256();
  (void)sharedContext();
  (void)cpuContexts();
}

}  // namespace ostrim::secp256k1
