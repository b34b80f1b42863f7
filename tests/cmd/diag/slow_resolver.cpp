// Preloaded into diag by the signal tests: name lookups of "slow.invalid" hang for a long time,
// like a resolver that does not answer. Before it hangs, the lookup creates the file named by
// SLOW_RESOLVER_MARK, so the test knows the request is in flight. Other names resolve normally.

#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
  if (node != nullptr && std::strcmp(node, "slow.invalid") == 0) {
    if (const char* mark = std::getenv("SLOW_RESOLVER_MARK")) {
      const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd >= 0) close(fd);
    }
    sleep(15);
    return EAI_AGAIN;
  }
  using Fn = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  const auto next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return next(node, service, hints, res);
}
