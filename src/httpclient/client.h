#pragma once
// One HTTP exchange on a fresh connection: bounded in time and in the size of the answer, never
// through a proxy, and abandoned at once when the caller's context ends. Errors read as Go's
// HTTP client words them: `Get "http://host/path": context canceled`.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace ostrim::httpclient {

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent with POST and the other methods that carry one
  // For the whole exchange: connecting, sending, the answer's header and its body.
  std::chrono::milliseconds timeout{std::chrono::seconds(20)};
  // A larger body is an error, not memory without bound.
  std::size_t maxBody = std::size_t{64} << 20;
  // Redirects are followed (to http and https only) when set.
  bool followRedirects = false;
  // The schemes the URL may use, as libcurl spells the list.
  std::string protocols = "http,https";
  std::string userAgent;  // none when empty
};

struct Response {
  long status = 0;
  std::string statusText;  // "404 Not Found"
  std::string body;
};

// What a too-large body is recognised by (with Is); the message names the limit.
const Error& ErrBodyTooLarge();

// The URL as error texts may show it: a password in its user information reads "xxxxx", so that
// credentials given on a command line never reach a log or a terminal.
std::string RedactedURL(std::string_view url);

// Performs the request; any answer with a status is a Response, whatever the status.
Result<Response> Do(const Context& ctx, const Request& request);

}  // namespace ostrim::httpclient
