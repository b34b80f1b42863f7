#include "torrent/webseed/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>

#include "base/format.h"
#include "torrent/httpget/web_only.h"

namespace torrent::webseed {

const Error& ErrTooFast() {
  static const Error e = ostrim::NewError("making requests too fast");
  return e;
}

const Error& ErrOutOfFileBounds() {
  static const Error e = ostrim::NewError("request out of file bounds");
  return e;
}

namespace {

// An answer of 200 to a ranged request is read from the file's start up to the range; past this
// offset that costs more than failing the request does.
constexpr std::int64_t maxDiscardedPrefix = 48 << 10;

bool keepsAsIs(unsigned char c) {
  if (std::isalnum(c) != 0 && c < 0x80) return true;
  switch (c) {
    case '-': case '_': case '.': case '~': case '$': case '&': case ':': case '=': case '@':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string defaultPathEscaper(const std::vector<std::string>& parts) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    for (const unsigned char c : parts[i]) {
      if (keepsAsIs(c)) {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
  }
  return out;
}

bool isHttpUrl(const std::string& url) {
  const auto colon = url.find("://");
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme == "http" || scheme == "https";
}

void Client::SetInfo(std::shared_ptr<const metainfo::Info> info) {
  if (!isHttpUrl(Url)) {
    logger.Levelf(log::Level::Warning, "web seed %q is not an http or https URL: it serves nothing", Url);
    return;
  }
  if (!Url.ends_with('/') && info->IsDir()) return;
  files_ = info->UpvertedFiles();
  std::vector<std::int64_t> lengths;
  lengths.reserve(files_.size());
  for (const auto& f : files_) lengths.push_back(f.Length);
  fileIndex_ = segments::NewIndex(lengths);
  info_ = std::move(info);
  Pieces.Clear();
  const int n = info_->NumPieces();
  for (int i = 0; i < n; ++i) Pieces.Add(static_cast<std::uint32_t>(i));
}

std::string Client::fileUrl(int fileIndex) const {
  if (!Url.ends_with('/')) return Url;
  std::vector<std::string> parts{info_->Name};
  const auto& path = files_[static_cast<std::size_t>(fileIndex)].Path;
  parts.insert(parts.end(), path.begin(), path.end());
  return Url + (pathEscaper ? pathEscaper(parts) : defaultPathEscaper(parts));
}

// What the request's thread and its owner share.
struct Request::state {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<RequestResult> result;
};

Request::Request(std::shared_ptr<state> s, std::function<void()> cancel, std::thread th)
    : state_(std::move(s)), cancel_(std::move(cancel)), thread_(std::move(th)) {}

Request::~Request() {
  cancel_();
  if (thread_.joinable()) thread_.join();
}

RequestResult Request::Wait() {
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->result.has_value(); });
  return std::move(*state_->result);
}

namespace {

// One GET of a request: a range of one file.
struct requestPart {
  std::string url;
  std::string range;  // the "Range" header's value; empty for a whole file
  segments::Extent e;  // inside the file
};

// Reads bytes handed over by libcurl through the caller's body wrapper.
class spanReader final : public io::Reader {
 public:
  std::span<const std::uint8_t> data;
  io::IoResult Read(std::span<std::uint8_t> buf) override {
    if (data.empty()) return {0, io::ErrEOF()};
    const std::size_t n = std::min(buf.size(), data.size());
    std::copy_n(data.begin(), n, buf.begin());
    data = data.subspan(n);
    return {n, nullptr};
  }
};

// What every exchange of a client's requests is done with.
struct exchangeOpts {
  std::chrono::milliseconds timeout;
  std::string userAgent;
  ResponseBodyWrapper responseBodyWrapper;
  log::Logger logger;
};

// One exchange in flight: where the body goes and how much of it is wanted.
struct transfer {
  const ostrim::Context* ctx = nullptr;
  const exchangeOpts* client = nullptr;
  const requestPart* part = nullptr;
  CURL* easy = nullptr;
  std::vector<std::uint8_t>* buf = nullptr;
  std::size_t bufStart = 0;
  long status = 0;  // of the answer whose body is being read; 0 before any body byte
  std::string contentRange;
  // Body bytes of a 200 answer still to drop before the part's range starts.
  std::int64_t toDiscard = 0;
  std::int64_t discarded = 0;
  std::int64_t got = 0;  // body bytes of the part's range, also past its end
  bool done = false;     // every wanted byte is in; the rest of the body is not read
  Error err;

  std::int64_t wanted() const { return part->e.Length; }
  std::int64_t kept() const { return static_cast<std::int64_t>(buf->size() - bufStart); }

  // Checks the status of the answer whose body starts now; false ends the exchange.
  bool onStatus() {
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    switch (status) {
      case 200:
        if (part->e.Start >= maxDiscardedPrefix) {
          err = ostrim::MakeError<ErrBadResponse>("resp status ok but requested range", status);
          return false;
        }
        if (part->e.Start != 0) {
          client->logger.Levelf(log::Level::Warning, "resp status ok but requested range [url=%q, range=%q]",
                                part->url, part->range);
        }
        toDiscard = part->e.Start;
        return true;
      case 206:
        if (!contentRangeMatches()) {
          err = ostrim::MakeError<ErrBadResponse>(
              ostrim::Sprintf("resp status partial content with range %q, requested %q", contentRange, part->range),
              status);
          return false;
        }
        return true;
      case 503:
        err = ErrTooFast();
        return false;
      default:
        err = ostrim::MakeError<ErrBadResponse>(ostrim::Sprintf("unhandled response status code (%v)", status), status);
        return false;
    }
  }

  // A partial answer that says which bytes it holds must hold the ones asked for.
  bool contentRangeMatches() const {
    if (contentRange.empty()) return true;
    std::string_view v = contentRange;
    if (!v.starts_with("bytes ")) return false;
    v.remove_prefix(6);
    std::int64_t first = -1, last = -1;
    const auto dash = v.find('-');
    const auto slash = v.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
    if (std::from_chars(v.data(), v.data() + dash, first).ec != std::errc{}) return false;
    if (std::from_chars(v.data() + dash + 1, v.data() + slash, last).ec != std::errc{}) return false;
    return first == part->e.Start && last == part->e.End() - 1;
  }

  // Takes body bytes; false ends the exchange (done, or an error).
  bool take(std::span<const std::uint8_t> data) {
    if (toDiscard > 0) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(toDiscard, static_cast<std::int64_t>(data.size())));
      toDiscard -= static_cast<std::int64_t>(n);
      discarded += static_cast<std::int64_t>(n);
      data = data.subspan(n);
      if (data.empty()) return true;
    }
    got += static_cast<std::int64_t>(data.size());
    const std::int64_t room = wanted() - kept();
    if (status == 206 && got > wanted()) {
      err = ostrim::Errorf("got %v bytes, expected %v", got, wanted());
      return false;
    }
    // A 200 answer goes on to the end of the file: what lies past the range is not read.
    if (static_cast<std::int64_t>(data.size()) > room) data = data.first(static_cast<std::size_t>(room));
    if (client->responseBodyWrapper) {
      spanReader inner;
      inner.data = data;
      const auto r = client->responseBodyWrapper(inner);
      std::uint8_t tmp[16384];
      for (;;) {
        const io::IoResult res = r->Read(tmp);
        buf->insert(buf->end(), tmp, tmp + res.n);
        if (res.err) break;
      }
    } else {
      buf->insert(buf->end(), data.begin(), data.end());
    }
    if (kept() == wanted() && status == 200) {
      done = true;
      return false;
    }
    return !ctx->done();
  }
};

std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<transfer*>(user);
  const std::string_view line(data, size * n);
  // Each answer of a redirect chain starts with its status line.
  if (line.starts_with("HTTP/")) t->contentRange.clear();
  constexpr std::string_view name = "content-range:";
  if (line.size() > name.size() &&
      std::equal(name.begin(), name.end(), line.begin(),
                 [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
    std::string_view v = line.substr(name.size());
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
    t->contentRange = std::string(v);
  }
  return size * n;
}

std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<transfer*>(user);
  if (t->status == 0 && !t->onStatus()) return 0;
  const auto* p = reinterpret_cast<const std::uint8_t*>(data);
  return t->take(std::span<const std::uint8_t>(p, size * n)) ? size * n : 0;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<transfer*>(user)->ctx->done() ? 1 : 0;
}

struct easyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct slistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Performs one part, appending its bytes to buf.
Error doPart(const ostrim::Context& ctx, const exchangeOpts& client, const requestPart& part, std::vector<std::uint8_t>& buf) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (!isHttpUrl(part.url)) return ostrim::Errorf("unsupported protocol scheme in %q", part.url);
  std::unique_ptr<CURL, easyDeleter> easy(curl_easy_init());
  if (!easy) return ostrim::NewError("curl_easy_init failed");
  CURL* c = easy.get();
  std::unique_ptr<curl_slist, slistDeleter> headers;
  if (!part.range.empty()) headers.reset(curl_slist_append(nullptr, ("Range: " + part.range).c_str()));
  transfer t;
  t.ctx = &ctx;
  t.client = &client;
  t.part = &part;
  t.easy = c;
  t.buf = &buf;
  t.bufStart = buf.size();
  curl_easy_setopt(c, CURLOPT_URL, part.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  httpget::restrictToWeb(c);
  // Compressed bodies would not line up with the byte range asked for.
  curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, client.timeout.count())));
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  if (!client.userAgent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, client.userAgent.c_str());
  const CURLcode rc = curl_easy_perform(c);
  if (ctx.done()) return ctx.err();
  if (t.discarded > 0) {
    client.logger.Levelf(log::Level::Debug, "discarded %v bytes in webseed request response part", t.discarded);
  }
  if (t.err) return t.err;
  if (t.done) return nullptr;
  if (rc == CURLE_OPERATION_TIMEDOUT) return ostrim::Errorf("Get %q: %w", part.url, ostrim::ErrDeadlineExceeded());
  if (rc != CURLE_OK) return ostrim::Errorf("Get %q: %s", part.url, curl_easy_strerror(rc));
  // An empty body never reached the status check.
  if (t.status == 0 && !t.onStatus()) return t.err;
  if (t.kept() != t.wanted()) {
    if (t.status == 200) return io::ErrUnexpectedEOF();
    return ostrim::Errorf("got %v bytes, expected %v", t.got, t.wanted());
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<Request> Client::NewRequest(segments::Extent e) const {
  auto [ctx, cancel] = ostrim::Context::WithCancel(ostrim::Context::Background());
  std::vector<requestPart> parts;
  Error err;
  if (!info_) {
    err = ostrim::NewError("web seed has no info");
  } else if (!fileIndex_.Locate(e, [&](int i, segments::Extent fe) {
               // An empty file inside the range has nothing to fetch.
               if (fe.Length == 0) return true;
               const auto& fi = files_[static_cast<std::size_t>(i)];
               requestPart p{fileUrl(i), {}, fe};
               if (fe.Start != 0 || fe.Length != fi.Length) {
                 p.range = ostrim::Sprintf("bytes=%d-%d", fe.Start, fe.End() - 1);
               }
               parts.push_back(std::move(p));
               return true;
             })) {
    err = ErrOutOfFileBounds();
  }
  auto st = std::make_shared<Request::state>();
  exchangeOpts opts{Timeout, UserAgent, responseBodyWrapper, logger};
  std::thread th([st, ctx, opts = std::move(opts), parts = std::move(parts), err, length = e.Length] {
    RequestResult res;
    res.Err = err;
    if (!res.Err) {
      res.Bytes.reserve(static_cast<std::size_t>(length));
      for (const auto& p : parts) {
        if (Error partErr = doPart(ctx, opts, p, res.Bytes)) {
          if (ostrim::Is(partErr, ostrim::ErrCanceled()) || ostrim::Is(partErr, ErrTooFast())) {
            res.Err = partErr;
          } else {
            res.Err = ostrim::Errorf("reading %q at %q: %w", p.url, p.range, partErr);
          }
          break;
        }
      }
    }
    if (res.Err) res.Bytes.clear();
    std::lock_guard lock(st->mu);
    st->result = std::move(res);
    st->cv.notify_all();
  });
  return std::make_unique<Request>(st, cancel, std::move(th));
}

}  // namespace torrent::webseed
