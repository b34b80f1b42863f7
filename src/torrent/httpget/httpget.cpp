/*
 * Fetches one http or https URL into memory with libcurl, limited in size and time and cancellable
 * through a context. Get keeps a Transfer on its stack and shares it with the curl callbacks,
 * which note the status line, collect the body and watch the context. The transfer blocks the
 * caller, so that state outlives the callbacks. Afterwards the flags and curl's result code are
 * turned into an error or a Response.
 */
#include "torrent/httpget/httpget.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "base/format.h"
#include "torrent/httpget/web_only.h"

namespace torrent::httpget {

const ostrim::Error& ErrUnsupportedScheme() {
  static const ostrim::Error e = ostrim::NewError("unsupported protocol scheme");
  return e;
}

const ostrim::Error& ErrBodyTooLarge() {
  static const ostrim::Error e = ostrim::NewError("response body too large");
  return e;
}

namespace {

struct Transfer {
  const ostrim::Context* ctx;
  std::size_t maxBody;
  std::vector<std::uint8_t> body;
  bool tooLarge = false;
  std::string status;
};

// Keeps the last status line (redirects and 1xx answers come before the final one).
std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* user) {
  const std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 404 Not Found" becomes "404 Not Found". With no space in the line, find gives
    // npos, the min turns it into the line's end, and the status is empty.
    auto rest = line.substr(std::min(line.find(' '), line.size()));
    while (!rest.empty() && (rest.front() == ' ')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n' || rest.back() == ' ')) rest.remove_suffix(1);
    static_cast<Transfer*>(user)->status = std::string(rest);
  }
  return size * n;
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  // The body never grows past maxBody, so the subtraction cannot wrap. With a limit of 100 and 90
  // bytes held, 10 more fit and 11 are refused.
  if (len > t->maxBody - t->body.size()) {
    t->tooLarge = true;
    // Taking fewer bytes than offered makes curl abort with a write error; tooLarge tells Get the
    // real cause.
    return 0;
  }
  t->body.insert(t->body.end(), data, data + len);
  return len;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return aborts the transfer, which is how a cancelled context stops a blocked Get.
  return static_cast<Transfer*>(user)->ctx->done() ? 1 : 0;
}

std::string schemeOf(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos) return {};
  std::string s = url.substr(0, colon);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

ostrim::Result<Response> Get(const ostrim::Context& ctx, const std::string& url, const Options& opts) {
  const std::string scheme = schemeOf(url);
  // A URL without a colon has an empty scheme and is refused here too.
  if (scheme != "http" && scheme != "https") {
    return std::unexpected(ostrim::Errorf("%w %q", ErrUnsupportedScheme(), scheme));
  }
  if (ctx.done()) return std::unexpected(ctx.err());
  static std::once_flag once;
  // Global setup must come before the first handle, and call_once keeps concurrent first calls
  // from racing.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return std::unexpected(ostrim::NewError("curl_easy_init failed"));
  CURL* c = easy.get();
  Transfer t{&ctx, opts.maxBody, {}, false, {}};
  auto timeout = opts.timeout;
  if (const auto dl = ctx.deadline()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*dl - ostrim::Context::Clock::now());
    // The nearer limit wins: a 30 s timeout with 12 s left gives 12 s. At least 1 ms is kept,
    // because curl takes 0 as no timeout.
    timeout = std::max(std::chrono::milliseconds(1), std::min(timeout, left));
  }
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  restrictToWeb(c);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Lets curl refuse early when the server announces a size; onBody catches bodies whose size is
  // not known beforehand.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(opts.maxBody));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // Despite its name this must be 0, or curl never calls onProgress.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  if (!opts.userAgent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, opts.userAgent.c_str());
  // Curl does not copy this list, so it has to live until the transfer is over.
  std::unique_ptr<curl_slist, SlistDeleter> connectTo;
  if (!opts.connectTo.empty()) {
    connectTo.reset(curl_slist_append(nullptr, opts.connectTo.c_str()));
    curl_easy_setopt(c, CURLOPT_CONNECT_TO, connectTo.get());
  }
  const CURLcode rc = curl_easy_perform(c);
  // Tested before the other codes, since a body cut off by onBody would otherwise be reported as a
  // plain write error.
  if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(ostrim::Errorf("%w (limit %d bytes)", ErrBodyTooLarge(), opts.maxBody));
  }
  if (rc == CURLE_ABORTED_BY_CALLBACK && ctx.done()) return std::unexpected(ctx.err());
  if (rc != CURLE_OK) {
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      return std::unexpected(ostrim::Errorf("Get %q: %w", url, ostrim::ErrDeadlineExceeded()));
    }
    return std::unexpected(ostrim::Errorf("Get %q: %s", url, curl_easy_strerror(rc)));
  }
  Response r;
  // Curl stores a long through this pointer, so StatusCode must have that type.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.StatusCode);
  r.Body = std::move(t.body);
  r.Status = std::move(t.status);
  return r;
}

}  // namespace torrent::httpget
