/*
 * Makes subscription identifiers and carries a subscription's closing errors between threads.
 * NewID fills 16 bytes from getrandom, or from /dev/urandom when that fails, and idFromBytes turns
 * them into trimmed hex text. Errors pass through a deque guarded by a mutex; push and close wake
 * the waiting readers.
 */
#include "rpc/subscription.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/fatal.h"
#include "base/json.h"

namespace ostrim::rpc {
namespace {

bool readDevUrandom(std::span<std::uint8_t> out) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t got = 0;
  // A read may return fewer bytes than asked, so the loop goes on from got. End of file or an
  // error leaves got short, which the final comparison reports as failure.
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return got == out.size();
}

void secureRandom(std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == out.size()) return;
  // Kernels without getrandom still have the device; guessable identifiers are never an option.
  if (!readDevUrandom(out)) fatal("rpc: no cryptographic random source for subscription ids");
}

}  // namespace

ID idFromBytes(std::span<const std::uint8_t, 16> b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(32);
  for (const std::uint8_t byte : b) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0f]);
  }
  // Fifteen zero bytes and then 0x0a give "0xa"; sixteen zero bytes have no other digit and give
  // "0x0".
  const std::size_t first = hex.find_first_not_of('0');
  return "0x" + (first == std::string::npos ? std::string("0") : hex.substr(first));
}

ID NewID() {
  std::array<std::uint8_t, 16> b{};
  secureRandom(b);
  return idFromBytes(b);
}

void ErrorQueue::push(Error err) {
  {
    std::lock_guard lock(mu_);
    // An error pushed after close is dropped.
    if (closed_) return;
    items_.push_back(std::move(err));
  }
  cv_.notify_one();
}

void ErrorQueue::close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

std::optional<Error> ErrorQueue::receive() {
  std::unique_lock lock(mu_);
  // The predicate covers spurious wakeups and an error queued before the wait began.
  cv_.wait(lock, [&] { return closed_ || !items_.empty(); });
  // The wait has ended, so an empty queue here means a closed one.
  if (items_.empty()) return std::nullopt;
  Error err = std::move(items_.front());
  items_.pop_front();
  return err;
}

std::optional<Error> ErrorQueue::tryReceive() {
  std::lock_guard lock(mu_);
  if (items_.empty()) return std::nullopt;
  Error err = std::move(items_.front());
  items_.pop_front();
  return err;
}

Result<std::string> Subscription::MarshalJSON() const {
  std::string out;
  AppendJsonString(out, ID);
  return out;
}

}  // namespace ostrim::rpc
