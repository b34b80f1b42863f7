/*
 * Rewrites a URL for display by splitting it into user part, host, path, query and fragment and
 * masking the pieces that match its rules for credentials. The path is judged segment by segment
 * on the look of the text, the query pair by pair on the parameter name. Separators are copied
 * through, so the result keeps the URL's shape.
 */
#include <algorithm>
#include <array>
#include <cctype>

#include "torrent/tracker/tracker.h"

namespace torrent::tracker {

namespace {

constexpr std::string_view kRedacted = "REDACTED";

// Query parameters private trackers put credentials in.
bool secretParam(std::string_view name) {
  static constexpr std::array<std::string_view, 9> names = {"passkey", "authkey", "pk",    "key",   "token",
                                                            "secret",  "auth",    "apikey", "torrent_pass"};
  // Lowered first, so that "PassKey" matches the table too.
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::find(names.begin(), names.end(), lower) != names.end();
}

// A path segment that is a passkey: a long run of letters and digits with digits in it
// ("announce", "scrape" and ordinary words are kept).
bool secretSegment(std::string_view seg) {
  if (seg.size() < 16) return false;
  bool digit = false;
  // The character functions are undefined for negative values, hence unsigned char.
  for (const unsigned char c : seg) {
    if (!std::isalnum(c)) return false;
    digit = digit || std::isdigit(c);
  }
  return digit;
}

std::string redactPath(std::string_view path) {
  std::string out;
  // Empty segments survive: "a//b" comes out unchanged, and a trailing slash is written before the
  // loop ends.
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto seg = path.substr(0, slash);
    out += secretSegment(seg) ? kRedacted : seg;
    if (slash == std::string_view::npos) break;
    out += '/';
    path.remove_prefix(slash + 1);
  }
  return out;
}

std::string redactQuery(std::string_view q) {
  std::string out;
  while (true) {
    const auto amp = q.find('&');
    const auto pair = q.substr(0, amp);
    const auto eq = pair.find('=');
    // A parameter without '=' has no value to mask and is copied whole.
    if (eq != std::string_view::npos && secretParam(pair.substr(0, eq))) {
      out += pair.substr(0, eq + 1);
      out += kRedacted;
    } else {
      out += pair;
    }
    if (amp == std::string_view::npos) break;
    out += '&';
    q.remove_prefix(amp + 1);
  }
  return out;
}

}  // namespace

std::string RedactUrl(std::string_view u) {
  const auto scheme = u.find("://");
  if (scheme == std::string_view::npos) return redactPath(u);
  std::string out(u.substr(0, scheme + 3));
  u.remove_prefix(scheme + 3);
  const auto authEnd = std::min(u.find_first_of("/?#"), u.size());
  auto authority = u.substr(0, authEnd);
  // The last '@' ends the user part, so a password containing '@' is covered entirely. "me:pw@"
  // becomes "me:REDACTED@"; without a colon the whole user part is masked.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const auto user = authority.substr(0, at);
    const auto colon = user.find(':');
    out += colon == std::string_view::npos ? std::string(kRedacted) : std::string(user.substr(0, colon + 1)) + std::string(kRedacted);
    out += '@';
    authority.remove_prefix(at + 1);
  }
  out += authority;
  u.remove_prefix(authEnd);
  const auto frag = std::min(u.find('#'), u.size());
  // Capped at the fragment, so a '?' after '#' does not start a query.
  const auto query = std::min(u.find('?'), frag);
  out += redactPath(u.substr(0, query));
  if (query < frag) out += "?" + redactQuery(u.substr(query + 1, frag - query - 1));
  out += u.substr(frag);
  return out;
}

}  // namespace torrent::tracker
