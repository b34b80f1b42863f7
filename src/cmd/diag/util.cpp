/*
 * Provides the helpers the diag reports share: HTTP GET, address parsing, path escaping, time
 * formatting and buffered output. Addresses go through baseURL, which relies on schemeOf and
 * hostOf to settle the scheme and make sure a host is present, and endpointURL appends a path to
 * the result. ChunkedText gathers text in buf_ and passes it to its sink whenever a size threshold
 * is reached.
 */
#include "cmd/diag/util.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>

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
  // Only statuses 200 to 299 count as success; everything else becomes an error naming the URL and
  // the status text.
  if (response.status >= 200 && response.status < 300) return {};
  return Errorf("Get %q: unexpected status %s", httpclient::RedactedURL(url), response.statusText);
}

namespace {

// The scheme of a value "scheme://...", when it begins with one.
std::optional<std::string_view> schemeOf(std::string_view value) {
  // "localhost:6060" contains no "://" and so has no scheme, although it has a colon.
  const std::size_t end = value.find("://");
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  const std::string_view scheme = value.substr(0, end);
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(scheme[0])) return std::nullopt;
  for (const char c : scheme) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  return scheme;
}

// Folds ASCII letters only and does not depend on the locale, which is enough for comparing with
// "http" and "https".
bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The host of a URL's text after "scheme://" ("[user@]host[:port][/path]"); empty when there is
// none: the request would go nowhere the user meant.
std::string_view hostOf(std::string_view afterScheme) {
  std::string_view authority = afterScheme.substr(0, afterScheme.find_first_of("/?#"));
  // The last '@' ends the user part, so an earlier one inside it is not mistaken for the
  // separator.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  // An IPv6 address has colons of its own, so the brackets mark its end: "[::1]:6060" gives "::1".
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    return close == std::string_view::npos ? authority : authority.substr(1, close - 1);
  }
  // ":6060" gives an empty host, which baseURL refuses.
  return authority.substr(0, authority.find(':'));
}

Error noHostAfter(std::string_view prefix) { return Errorf("no host after %q", prefix); }

}  // namespace

Result<std::string> baseURL(std::string_view debugAddr) {
  const std::optional<std::string_view> scheme = schemeOf(debugAddr);
  if (!scheme) {
    if (hostOf(debugAddr).empty()) return std::unexpected(noHostAfter("http://"));
    return "http://" + std::string(debugAddr);
  }
  if (!equalFold(*scheme, "http") && !equalFold(*scheme, "https")) {
    return std::unexpected(
        Errorf("unsupported scheme %q: give host:port, http://... or https://...", *scheme));
  }
  // The 3 is the length of "://", so for "http" the host starts at offset 7.
  const std::size_t hostStart = scheme->size() + 3;
  std::string_view url = debugAddr;
  if (hostOf(url.substr(hostStart)).empty()) {
    return std::unexpected(noHostAfter(url.substr(0, hostStart)));
  }
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

std::string endpointURL(std::string_view debugAddr, std::string_view path) {
  Result<std::string> base = baseURL(debugAddr);
  // There is no way to return an error here, so an address that baseURL refuses is used as it
  // stands. The flag's validator applies the same check.
  return (base ? *base : std::string(debugAddr)) + std::string(path);
}

std::string PathEscape(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    // The byte must be unsigned: where char is signed, one above 127 would be negative and the
    // shift below would index outside the hex digits. A slash becomes "%2F" and a blank "%20".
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
  // Avoids dividing by zero; the fixed text stands for an unknown time.
  if (rate == 0) return "999hrs:99m";
  const std::uint64_t secs = amountLeft / rate;
  // Leftover seconds are dropped: 7384 seconds print as "2hrs:3m".
  return Sprintf("%dhrs:%dm", secs / 3600, (secs / 60) % 60);
}

}  // namespace ostrim::cmd::diag::util

namespace ostrim::cmd::diag::util {

void writeStdout(std::string_view text) {
  // A closed or full standard output is not the report's failure; the text is simply lost.
  (void)writeAll(stdout, text);
}

bool stdoutTakesEscapes() {
  const char* noColor = std::getenv("NO_COLOR");
  // NO_COLOR counts only when it is not empty; an empty value leaves the decision to the terminal
  // check.
  if (noColor != nullptr && *noColor != '\0') return false;
  return ::isatty(STDOUT_FILENO) == 1;
}

namespace {
// 64 KiB is the point at which the buffer is flushed, not a limit on a piece: the text that
// crosses it is passed on whole.
constexpr std::size_t kTextChunk = std::size_t{64} << 10;
}  // namespace

void ChunkedText::append(std::string_view text) {
  buf_ += text;
  if (buf_.size() >= kTextChunk) flush();
}

// The width counts bytes, so text with multi-byte characters gets fewer blanks than its display
// needs. Text at or beyond the width is neither cut nor followed by a blank.
void ChunkedText::appendPadded(std::string_view text, std::size_t width) {
  buf_ += text;
  if (text.size() < width) buf_.append(width - text.size(), ' ');
  if (buf_.size() >= kTextChunk) flush();
}

void ChunkedText::flush() {
  if (buf_.empty()) return;
  // The buffer is cleared right after this call, so a sink has to use or copy the text before it
  // returns.
  sink_(buf_);
  buf_.clear();
}

}  // namespace ostrim::cmd::diag::util
