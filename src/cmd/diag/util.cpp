#include "cmd/diag/util.h"


#include <atomic>
#include <memory>
#include <mutex>

#include "base/format.h"
#include "cmd/diag/curl_api.h"

namespace ostrim::cmd::diag::util {

namespace {

// The multi handle as seen from a context callback, which may run on another thread: it wakes
// the poll only while the exchange is still in progress.
struct Waker {
  const CurlApi* curl = nullptr;
  std::mutex mu;
  CURLM* multi = nullptr;
  std::atomic<bool> cancelled{false};

  void wake() {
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
  if (t->body.size() + n > t->maxBody) {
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
  if (sp == std::string_view::npos) return std::to_string(status);
  std::string_view rest = line.substr(sp + 1);
  if (rest.empty()) return std::to_string(status);
  // A status line without a reason phrase still names the code.
  return std::string(rest);
}

struct EasyDeleter {
  const CurlApi* curl;
  void operator()(CURL* h) const { curl->easy_cleanup(h); }
};
struct MultiDeleter {
  const CurlApi* curl;
  void operator()(CURLM* m) const { curl->multi_cleanup(m); }
};

}  // namespace

Result<HttpResponse> HttpGet(const Context& ctx, const std::string& url,
                             const HttpGetOptions& options) {
  if (Error err = ctx.err()) return std::unexpected(Errorf("Get %q: %w", url, err));
  const Result<const CurlApi*> api = curlApi();
  if (!api) return std::unexpected(Errorf("Get %q: %w", url, api.error()));
  const CurlApi& curl = **api;

  std::unique_ptr<CURL, EasyDeleter> easy(curl.easy_init(), EasyDeleter{&curl});
  std::unique_ptr<CURLM, MultiDeleter> multi(curl.multi_init(), MultiDeleter{&curl});
  if (!easy || !multi) return std::unexpected(Errorf("Get %q: cannot make an HTTP client", url));

  Transfer t;
  t.maxBody = options.maxBody;
  char errbuf[CURL_ERROR_SIZE] = {};
  CURL* h = easy.get();
  curl.easy_setopt(h, CURLOPT_URL, url.c_str());
  curl.easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // The path goes out as built: a database named ".." must not turn into another endpoint.
  curl.easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  // A cancelled or timed-out exchange must not wait for a name lookup that still hangs in the
  // resolver thread; the thread is left to finish on its own.
  curl.easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
  curl.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl.easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl.easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBody));
  curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl.easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl.easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl.easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl.easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);

  auto waker = std::make_shared<Waker>();
  waker->curl = &curl;
  waker->multi = multi.get();
  curl.multi_add_handle(multi.get(), h);
  CURLcode result = CURLE_OK;
  bool finished = false;
  {
    // Cancellation wakes the poll at once instead of waiting for the next network event.
    const Context::Registration reg = ctx.onDone([waker] { waker->wake(); });
    while (!finished) {
      int running = 0;
      const CURLMcode mc = curl.multi_perform(multi.get(), &running);
      if (mc != CURLM_OK) {
        result = CURLE_FAILED_INIT;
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
      if (waker->cancelled) break;
      curl.multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
      if (waker->cancelled) break;
    }
    std::lock_guard lock(waker->mu);
    waker->multi = nullptr;
  }
  curl.multi_remove_handle(multi.get(), h);

  if (!finished) {
    Error err = ctx.err();
    if (!err) err = ErrCanceled();
    return std::unexpected(Errorf("Get %q: %w", url, err));
  }
  if (t.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(
        Errorf("Get %q: response body larger than %d bytes", url, options.maxBody));
  }
  if (result != CURLE_OK) {
    const std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : curl.easy_strerror(result);
    return std::unexpected(Errorf("Get %q: %s", url, detail));
  }
  HttpResponse response;
  curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.statusText = statusTextOf(t.statusLine, response.status);
  response.body = std::move(t.body);
  return response;
}

Error checkStatus(const std::string& url, const HttpResponse& response) {
  if (response.status >= 200 && response.status < 300) return {};
  return Errorf("Get %q: unexpected status %s", url, response.statusText);
}

std::string endpointURL(std::string_view debugAddr, std::string_view path) {
  std::string url = "http://";
  url += debugAddr;
  url += path;
  return url;
}

std::string PathEscape(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '~' || c == '$' || c == '&' ||
                      c == '+' || c == ':' || c == '=' || c == '@';
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string CalculateTime(std::uint64_t amountLeft, std::uint64_t rate) {
  if (rate == 0) return "999hrs:99m";
  const std::uint64_t secs = amountLeft / rate;
  return Sprintf("%dhrs:%dm", secs / 3600, (secs / 60) % 60);
}

}  // namespace ostrim::cmd::diag::util

namespace ostrim::cmd::diag::util {

void writeStdout(std::string_view text) {
  // A closed or full standard output is not the report's failure; the text is simply lost.
  (void)writeAll(stdout, text);
}

}  // namespace ostrim::cmd::diag::util
