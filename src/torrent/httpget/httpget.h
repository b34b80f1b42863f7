#pragma once
// The engine's HTTP GET for documents it fetches whole (torrent sources): http and https only,
// also across redirects, with a deadline for the whole exchange and a cap on the body, and
// abandoned when the caller's context ends.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace torrent::httpget {

struct Options {
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  std::size_t maxBody = std::size_t{16} << 20;
  std::string userAgent;
  // "HOST:PORT:CONNECT-HOST:CONNECT-PORT": reach the URL's host at another address while the
  // Host header and the TLS name stay the URL's.
  std::string connectTo;
};

struct Response {
  long StatusCode = 0;
  // The code and reason of the final status line ("404 Not Found").
  std::string Status;
  std::vector<std::uint8_t> Body;
};

// "unsupported protocol scheme %q": the URL is neither http nor https.
const ostrim::Error& ErrUnsupportedScheme();
// "response body too large": the body passed Options::maxBody.
const ostrim::Error& ErrBodyTooLarge();

// Any answer with a status is a Response, whatever the status.
ostrim::Result<Response> Get(const ostrim::Context& ctx, const std::string& url, const Options& opts = {});

}  // namespace torrent::httpget
