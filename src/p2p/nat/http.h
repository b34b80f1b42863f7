#pragma once
// The HTTP requests of the UPnP client: one request to one device, bounded in time and in the
// size of the answer, and abandoned when the caller's context ends.

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "p2p/nat/url.h"

namespace ostrim::p2p::nat {

struct HttpRequest {
  std::string method = "GET";
  HttpUrl url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds timeout{3000};
  std::size_t maxResponseBytes = 64 * 1024;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// What an answer whose body is larger than the request allows is recognised by (with Is).
const Error& ErrResponseTooLarge();

// Sends the request and reads the whole answer. Redirects are not followed and no proxy is used:
// a device is asked directly or not at all.
Result<HttpResponse> HttpDo(const Context& ctx, const HttpRequest& request);

}  // namespace ostrim::p2p::nat
