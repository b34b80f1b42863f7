/*
 * Performs one HTTP exchange with libcurl and returns the response or an error naming the
 * operation and the redacted URL. Do() sets up an easy handle inside a multi handle, then
 * alternates between performing and polling until the transfer ends or the context is cancelled.
 * During the performing step, libcurl calls onBody and onHeader, which collect their results in a
 * Transfer on Do's stack. The only state shared with other threads is the Waker, through which a
 * context callback interrupts the poll.
 */
#include "httpclient/client.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>

#include "base/format.h"
#include "httpclient/curl_api.h"

namespace ostrim::httpclient {
namespace {

// The multi handle as seen from a context callback, which may run on another thread: it wakes
// the poll only while the exchange is still in progress.
struct Waker {
  const CurlApi* curl = nullptr;
  std::mutex mu;
  // Guarded by mu once the callback is registered; null means the exchange is over and there is
  // nothing to wake.
  CURLM* multi = nullptr;
  std::atomic<bool> cancelled{false};

  void wake() {
    // Set before the wakeup, so that Do() sees the flag when the poll returns. The lock is held
    // across multi_wakeup, so Do() cannot go on to destroy the handle in the middle of the call.
    cancelled = true;
    std::lock_guard lock(mu);
    if (multi != nullptr) curl->multi_wakeup(multi);
  }
};

struct Transfer {
  std::string body;
  std::size_t maxBody = 0;
  bool tooLarge = false;
  std::string statusLine;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // The body never outgrows maxBody, so the subtraction cannot wrap, as adding n to the size
  // might. With maxBody 10 and 8 bytes held, a chunk of 2 fits and one of 3 is refused.
  if (n > t->maxBody - t->body.size()) {
    t->tooLarge = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  t->body.append(data, n);
  return n;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // Every response (also of a redirect) starts with its status line; keep the last.
  if (line.starts_with("HTTP/")) t->statusLine = std::string(line);
  return size * count;
}

// "HTTP/1.1 404 Not Found\r\n" -> "404 Not Found".
std::string statusTextOf(std::string_view line, long status) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  const auto sp = line.find(' ');
  // A line without text after its first space, or no line at all, falls back to the number: status
  // 404 gives "404".
  if (sp == std::string_view::npos || sp + 1 == line.size()) return std::to_string(status);
  return std::string(line.substr(sp + 1));
}

// Go names the operation by the method: "Get", "Post".
std::string opOf(std::string_view method) {
  std::string op(method);
  for (std::size_t i = 1; i < op.size(); ++i) {
    // tolower is undefined for negative values, which a plain char may hold, hence the cast to
    // unsigned char.
    op[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(op[i])));
  }
  return op;
}

class BodyTooLargeError final : public ErrorImpl {
 public:
  explicit BodyTooLargeError(std::size_t limit) : limit_(limit) {}
  std::string message() const override {
    return Sprintf("response body larger than %d bytes", limit_);
  }
  // Lets a caller test for the ErrBodyTooLarge() sentinel although this is a separate error that
  // carries the limit in its message.
  bool is(const Error& target) const override { return target == ErrBodyTooLarge(); }

 private:
  std::size_t limit_;
};

struct EasyDeleter {
  const CurlApi* curl;
  void operator()(CURL* h) const { curl->easy_cleanup(h); }
};
struct MultiDeleter {
  const CurlApi* curl;
  void operator()(CURLM* m) const { curl->multi_cleanup(m); }
};
struct ListDeleter {
  const CurlApi* curl;
  void operator()(curl_slist* l) const { curl->slist_free_all(l); }
};

}  // namespace

// Replaces the password between the first ':' of the user part and the '@' before the host: an
// authority of a:b@c becomes a:xxxxx@c. A URL without a password comes back unchanged.
std::string RedactedURL(std::string_view url) {
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::string(url);
  const std::size_t authorityStart = schemeEnd + 3;
  // The search stops at the end of the authority, so an '@' in the path or query is not taken for
  // the end of the user part.
  const std::size_t authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
  const std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
  // The last '@' counts, so a password that itself contains one is masked whole.
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  const auto colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, authorityStart + colon + 1));
  out += "xxxxx";
  out += url.substr(authorityStart + at);
  return out;
}

const Error& ErrBodyTooLarge() {
  static const Error err = NewError("response body too large");
  return err;
}

Result<Response> Do(const Context& ctx, const Request& request) {
  const std::string op = opOf(request.method);
  const std::string shownURL = RedactedURL(request.url);
  auto fail = [&](const Error& cause) { return std::unexpected(Errorf("%s %q: %w", op, shownURL, cause)); };
  // A context that has already ended fails here, before any handle is made.
  if (Error err = ctx.err()) return fail(err);
  const Result<const CurlApi*> api = curlApi();
  if (!api) return fail(api.error());
  const CurlApi& curl = **api;

  std::unique_ptr<CURL, EasyDeleter> easy(curl.easy_init(), EasyDeleter{&curl});
  std::unique_ptr<CURLM, MultiDeleter> multi(curl.multi_init(), MultiDeleter{&curl});
  if (!easy || !multi) return fail(NewError("cannot make an HTTP client"));

  std::unique_ptr<curl_slist, ListDeleter> headers(nullptr, ListDeleter{&curl});
  auto addHeader = [&](const std::string& line) {
    // slist_append copies the line and returns the list's head, or null with the old list intact;
    // headers therefore keeps ownership until the call has succeeded.
    curl_slist* grown = curl.slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return false;
    (void)headers.release();
    // The head is usually the same pointer as before, so resetting without the release above would
    // free the list just extended.
    headers.reset(grown);
    return true;
  };
  for (const auto& [name, value] : request.headers) {
    if (!addHeader(name + ": " + value)) return fail(NewError("out of memory"));
  }
  // A body goes out as one piece: no "Expect: 100-continue" round trip.
  if (!request.body.empty() && !addHeader("Expect:")) return fail(NewError("out of memory"));

  Transfer t;
  t.maxBody = request.maxBody;
  char errbuf[CURL_ERROR_SIZE] = {};
  CURL* h = easy.get();
  curl.easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // "*" matches every host, so proxies named in the environment are not used either.
  curl.easy_setopt(h, CURLOPT_NOPROXY, "*");
  // Keeps libcurl from using signals for its timeouts, which would be unsafe in a process with
  // several threads.
  curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // The path goes out as built: a path segment ".." must not turn into another resource.
  curl.easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  // A cancelled or timed-out exchange must not wait for a name lookup that still hangs in the
  // resolver thread; the thread is left to finish on its own.
  curl.easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
  // libcurl takes 0 as no time limit.
  curl.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, request.protocols.c_str());
  if (request.followRedirects) {
    // Redirects get their own protocol list, so request.protocols does not widen where a server
    // may send the client.
    curl.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  }
  // Stops early when the server announces too large a size; onBody catches a body whose length was
  // not announced. libcurl reads 0 as no limit, but onBody still refuses the first byte then.
  curl.easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBody));
  curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl.easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl.easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl.easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl.easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // libcurl keeps the pointer without copying the list, so headers must live until the transfer is
  // over.
  if (headers) curl.easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (!request.userAgent.empty()) curl.easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.c_str());
  if (request.method == "POST") {
    curl.easy_setopt(h, CURLOPT_POST, 1L);
    // The body is not copied either, and request must outlive the call. The explicit size below
    // lets it contain zero bytes.
    curl.easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    curl.easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  // Shared with the callback, so the flag and mutex still exist if it runs late.
  auto waker = std::make_shared<Waker>();
  waker->curl = &curl;
  waker->multi = multi.get();
  if (curl.multi_add_handle(multi.get(), h) != CURLM_OK) return fail(NewError("cannot start the request"));
  CURLcode result = CURLE_OK;
  bool finished = false;
  {
    // Cancellation wakes the poll at once instead of waiting for the next network event.
    const Context::Registration reg = ctx.onDone([waker] { waker->wake(); });
    while (!finished) {
      int running = 0;
      if (curl.multi_perform(multi.get(), &running) != CURLM_OK) {
        // Marked as finished so that the failure is reported as an error and not as a
        // cancellation.
        result = CURLE_FAILED_INIT;
        finished = true;
        break;
      }
      int queued = 0;
      while (CURLMsg* msg = curl.multi_info_read(multi.get(), &queued)) {
        if (msg->msg == CURLMSG_DONE) {
          result = msg->data.result;
          finished = true;
        }
      }
      if (finished || running == 0) {
        finished = true;
        break;
      }
      // Tested after completion, so a response that is already whole is delivered even if
      // cancellation arrives at the same moment.
      if (waker->cancelled) break;
      // A wakeup sent just before this call still makes it return at once, so a cancellation
      // between the test above and the poll is not lost. Otherwise it waits for network activity,
      // at most 1000 ms.
      curl.multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
      if (waker->cancelled) break;
    }
    // From here a late callback finds null and leaves the multi handle alone. The lock is released
    // before reg is destroyed, so a callback waiting for mu can finish first.
    std::lock_guard lock(waker->mu);
    waker->multi = nullptr;
  }
  // libcurl wants the easy handle detached before either handle is cleaned up.
  curl.multi_remove_handle(multi.get(), h);

  if (!finished) {
    Error err = ctx.err();
    return fail(err ? err : ErrCanceled());
  }
  // Must come before the general check: a refusal by onBody shows up as a mere write error, and
  // both ways of hitting the limit should give the same error.
  if (t.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
    return fail(MakeError<BodyTooLargeError>(request.maxBody));
  }
  if (result != CURLE_OK) {
    // errbuf holds the more specific text when libcurl wrote one; otherwise the code's general
    // description serves.
    return fail(NewError(errbuf[0] != '\0' ? std::string(errbuf) : curl.easy_strerror(result)));
  }
  Response response;
  // An HTTP error status such as 404 is still a successful exchange and is returned as a Response.
  // After redirects this is the last response's status, matching the last status line kept by
  // onHeader.
  curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.statusText = statusTextOf(t.statusLine, response.status);
  response.body = std::move(t.body);
  return response;
}

}  // namespace ostrim::httpclient
