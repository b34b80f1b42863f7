#include "cmd/diag/util.h"


#include "base/format.h"
#include "httpclient/client.h"

namespace ostrim::cmd::diag::util {

Result<HttpResponse> HttpGet(const Context& ctx, const std::string& url,
                             const HttpGetOptions& options) {
  httpclient::Request request;
  request.url = url;
  request.timeout = options.timeout;
  request.maxBody = options.maxBody;
  request.followRedirects = true;
  Result<httpclient::Response> response = httpclient::Do(ctx, request);
  if (!response) return std::unexpected(response.error());
  return HttpResponse{response->status, std::move(response->statusText), std::move(response->body)};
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

namespace {
constexpr std::size_t kTextChunk = std::size_t{64} << 10;
}  // namespace

void ChunkedText::append(std::string_view text) {
  buf_ += text;
  if (buf_.size() >= kTextChunk) flush();
}

void ChunkedText::appendPadded(std::string_view text, std::size_t width) {
  buf_ += text;
  if (text.size() < width) buf_.append(width - text.size(), ' ');
  if (buf_.size() >= kTextChunk) flush();
}

void ChunkedText::flush() {
  if (buf_.empty()) return;
  sink_(buf_);
  buf_.clear();
}

}  // namespace ostrim::cmd::diag::util
