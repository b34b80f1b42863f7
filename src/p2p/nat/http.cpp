#include "p2p/nat/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "base/format.h"

namespace ostrim::p2p::nat {

namespace {

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Sink {
  std::string body;
  std::size_t limit = 0;
  bool overflow = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t len = size * n;
  if (sink->body.size() + len > sink->limit) {
    sink->overflow = true;
    return 0;  // ends the transfer
  }
  sink->body.append(data, len);
  return len;
}

// Removes a multi handle's easy handle before either is cleaned up.
struct Attached {
  CURLM* multi;
  CURL* easy;
  ~Attached() { curl_multi_remove_handle(multi, easy); }
};

}  // namespace

const Error& ErrResponseTooLarge() {
  static const Error err = NewError("response too large");
  return err;
}

Result<HttpResponse> HttpDo(const Context& ctx, const HttpRequest& request) {
  globalInit();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return std::unexpected(NewError("http: cannot create a request"));

  CURL* e = easy.get();
  const std::string url = request.url.String();
  Sink sink;
  sink.limit = request.maxResponseBytes;
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    curl_slist* grown = curl_slist_append(headers.get(), (name + ": " + value).c_str());
    if (!grown) return std::unexpected(NewError("http: out of memory"));
    (void)headers.release();
    headers.reset(grown);
  }
  // A POST body goes out as one piece: no "Expect: 100-continue" round trip.
  curl_slist* grown = curl_slist_append(headers.get(), "Expect:");
  if (!grown) return std::unexpected(NewError("http: out of memory"));
  (void)headers.release();
  headers.reset(grown);

  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxResponseBytes));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_USERAGENT, "ostrim UPnP/1.1");
  if (request.method == "POST") {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) {
    return std::unexpected(NewError("http: cannot start a request"));
  }
  const Attached attached{multi.get(), e};
  int running = 1;
  while (running) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      return std::unexpected(NewError("http: transfer failed"));
    }
    if (!running) break;
    if (ctx.done()) return std::unexpected(ctx.err());
    // Short polls keep a cancelled caller from waiting for the transfer's own time-out.
    curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr);
  }
  CURLcode result = CURLE_OK;
  int pending = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &pending)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) result = msg->data.result;
  }
  if (sink.overflow || result == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(Errorf("%s %s: %w", request.method, url, ErrResponseTooLarge()));
  }
  if (result != CURLE_OK) {
    return std::unexpected(
        NewError(Sprintf("%s %s: %s", request.method, url, curl_easy_strerror(result))));
  }
  HttpResponse response;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(sink.body);
  return response;
}

}  // namespace ostrim::p2p::nat
