#pragma once
// Fetching the node's diagnostics reports: one HTTP GET per call on a fresh connection, decoded
// as JSON into the caller's record.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/json_decode.h"

namespace ostrim::cmd::diag::util {

struct HttpGetOptions {
  // For the whole exchange: connecting, sending, the answer's header and its body.
  std::chrono::milliseconds timeout{std::chrono::seconds(20)};
  // A larger body is an error, not memory without bound.
  std::size_t maxBody = std::size_t{64} << 20;
};

struct HttpResponse {
  long status = 0;
  std::string statusText;  // "404 Not Found"
  std::string body;
};

// GETs url under ctx: a cancelled ctx ends the exchange at once with ctx's error. No proxy is
// ever used: the node is reached directly. Any answer with a status is returned.
Result<HttpResponse> HttpGet(const Context& ctx, const std::string& url,
                             const HttpGetOptions& options = {});

// A status outside 2xx as an error naming the status and url; nil for 2xx.
Error checkStatus(const std::string& url, const HttpResponse& response);

// GETs url and decodes its JSON body into target. An answer whose status is not 2xx is an error
// naming the status and the URL: an error page is never read as an empty report.
template <class T>
Error MakeHttpGetCall(const Context& ctx, const std::string& url, T& target,
                      const HttpGetOptions& options = {}) {
  Result<HttpResponse> response = HttpGet(ctx, url, options);
  if (!response) return response.error();
  if (Error err = checkStatus(url, *response)) return err;
  return JsonUnmarshal(response->body, target);
}

// The base URL a --debug.addr value names. A value beginning with "http://" or "https://" (the
// scheme in any letter case) is a URL already: it is taken as it stands, less the slashes that
// end it. Any other value is a host and port, with "http://" put in front of it verbatim (a path
// after the port stays, as does a slash that ends it). Another scheme, or a value without a host
// (empty, ":6060", "/x", "http://:6060"), is an error.
Result<std::string> baseURL(std::string_view debugAddr);

// baseURL(debugAddr) + path. A value baseURL refuses is used verbatim; the HTTP client then
// refuses its scheme, so nothing is ever sent for it.
std::string endpointURL(std::string_view debugAddr, std::string_view path);

// A text escaped to stand as one URL path segment ("a/b" -> "a%2Fb").
std::string PathEscape(std::string_view s);

// The time left at `rate` bytes per second: "%dhrs:%dm", or "999hrs:99m" for rate 0.
std::string CalculateTime(std::uint64_t amountLeft, std::uint64_t rate);

}  // namespace ostrim::cmd::diag::util

namespace ostrim::cmd::diag::util {

// Writes text to standard output at once, with no buffer in between: what was printed stays
// printed whatever way the process ends.
void writeStdout(std::string_view text);

// Whether text for standard output may carry terminal escapes (bold): only when it is a terminal,
// and not when the environment sets NO_COLOR to a non-empty text. A file or a pipe gets plain text.
bool stdoutTakesEscapes();

// Where a report's text goes.
using TextSink = std::function<void(std::string_view)>;

// Gathers a report's text and hands it on in pieces of about 64 KiB, so that a report built
// from a huge answer never sits whole in memory. What is left goes out on destruction.
class ChunkedText {
 public:
  explicit ChunkedText(TextSink sink) : sink_(std::move(sink)) {}
  ~ChunkedText() { flush(); }
  ChunkedText(const ChunkedText&) = delete;
  ChunkedText& operator=(const ChunkedText&) = delete;

  void append(std::string_view text);
  // The text, then blanks up to `width` bytes (none when it is as wide or wider).
  void appendPadded(std::string_view text, std::size_t width);
  void flush();

 private:
  TextSink sink_;
  std::string buf_;
};

}  // namespace ostrim::cmd::diag::util
