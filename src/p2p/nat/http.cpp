/*
 * Carries a UPnP request over to the general HTTP client, limited to plain "http", and keeps only
 * status and body of the answer. A status such as 404 is a result, not an error; callers check it.
 */
#include "p2p/nat/http.h"

#include "httpclient/client.h"

namespace ostrim::p2p::nat {

const Error& ErrResponseTooLarge() { return httpclient::ErrBodyTooLarge(); }

Result<HttpResponse> HttpDo(const Context& ctx, const HttpRequest& request) {
  httpclient::Request r;
  r.method = request.method;
  r.url = request.url.String();
  r.headers = request.headers;
  r.body = request.body;
  r.timeout = request.timeout;
  r.maxBody = request.maxResponseBytes;
  r.protocols = "http";
  r.userAgent = "ostrim UPnP/1.1";
  Result<httpclient::Response> response = httpclient::Do(ctx, r);
  if (!response) return std::unexpected(response.error());
  return HttpResponse{response->status, std::move(response->body)};
}

}  // namespace ostrim::p2p::nat
