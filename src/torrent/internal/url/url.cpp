/*
 * Splits URLs and query strings into parts and converts percent escapes in both directions. Parse
 * cuts off the fragment, then parseNoFragment peels away scheme, query and authority in that
 * order, leaving the path. The Mode passed to escape and unescape selects the rules for each part,
 * and both consult shouldEscape, so a change there affects parsing as well as output. Failures
 * travel back as plain reasons, and Parse adds the URL text to them.
 */
#include "torrent/internal/url/url.h"

#include "base/format.h"

namespace torrent::url {

namespace {

enum class Mode { Path, PathSegment, Host, QueryComponent, Fragment };

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool isAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Says whether a byte must be written as %XX in the given part. In Host mode it also decides which
// raw ASCII bytes unescape rejects.
bool shouldEscape(unsigned char c, Mode mode) {
  if (isAlnum(c)) return false;
  if (mode == Mode::Host) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?':
    case '@':
      // Only separators that matter in the part are escaped: '/' stays in a whole path but not in
      // a single segment, and a query component keeps none of them.
      switch (mode) {
        case Mode::Path: return c == '?';
        case Mode::PathSegment: return c == '/' || c == ';' || c == ',' || c == '?';
        case Mode::QueryComponent: return true;
        case Mode::Fragment: return false;
        case Mode::Host: return true;
      }
      break;
    default:
      break;
  }
  if (mode == Mode::Fragment) {
    switch (c) {
      case '!': case '(': case ')': case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

ostrim::Error escapeError(std::string_view s) {
  return ostrim::NewError("invalid URL escape " + ostrim::Quote(s));
}

// Works in two passes: the first validates the whole input, so the second can read two digits
// after each '%' without bounds checks.
ostrim::Result<std::string> unescape(std::string_view s, Mode mode) {
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '%') {
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
        return std::unexpected(escapeError(s.substr(i, 3)));
      }
      // A host may escape only non-ASCII bytes and '%' itself: "%C3" and "%25" pass, "%41" fails.
      if (mode == Mode::Host && unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25") {
        return std::unexpected(escapeError(s.substr(i, 3)));
      }
      i += 3;
      continue;
    }
    // Raw bytes from 0x80 up are let through, so a host in UTF-8 is accepted unescaped.
    if (mode == Mode::Host && static_cast<unsigned char>(s[i]) < 0x80 &&
        shouldEscape(static_cast<unsigned char>(s[i]), mode)) {
      return std::unexpected(
          ostrim::NewError("invalid character " + ostrim::Quote(s.substr(i, 1)) + " in host name"));
    }
    ++i;
  }
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      out.push_back(static_cast<char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2])));
      // '+' means a space only in query components; elsewhere it stays a plus sign.
      i += 2;
    } else if (s[i] == '+' && mode == Mode::QueryComponent) {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string escape(std::string_view s, Mode mode) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (!shouldEscape(c, mode)) {
      out.push_back(ch);
    } else if (c == ' ' && mode == Mode::QueryComponent) {
      out.push_back('+');
    } else {
      // Works byte by byte, so a multi-byte UTF-8 character becomes several escapes, such as
      // "%C3%A9".
      out.push_back('%');
      out.push_back(kUpperHex[c >> 4]);
      out.push_back(kUpperHex[c & 15]);
    }
  }
  return out;
}

// Accepts nothing, a lone ':' or ':' followed by digits; the port stays text and is not converted
// to a number.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool validUserinfo(std::string_view s) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (isAlnum(c)) continue;
    switch (c) {
      // '%' is allowed here because the caller checks the escapes afterwards, and '@' because the
      // host starts after the last one: "a@b@host" has the userinfo "a@b".
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
      case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

// Checks the port but leaves it in the result, so "host:80" comes back whole.
ostrim::Result<std::string> parseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    // In a bracketed host the port is looked for only after the last ']', so colons inside an IPv6
    // address are not taken for a port separator.
    const std::size_t close = host.rfind(']');
    if (close == std::string_view::npos) {
      return std::unexpected(ostrim::NewError("missing ']' in host"));
    }
    const std::string_view colonPort = host.substr(close + 1);
    if (!validOptionalPort(colonPort)) {
      return std::unexpected(ostrim::Errorf("invalid port %q after host", colonPort));
    }
  } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view colonPort = host.substr(colon);
    if (!validOptionalPort(colonPort)) {
      return std::unexpected(ostrim::Errorf("invalid port %q after host", colonPort));
    }
  }
  return unescape(host, Mode::Host);
}

struct Scheme {
  std::string_view scheme;
  std::string_view rest;
};

// Finds the text before the first ':' if it can be a scheme: a letter, then letters, digits, '+',
// '-' or '.'. Otherwise the scheme is empty and rest is the whole input; only a leading ':' is an
// error.
ostrim::Result<Scheme> getScheme(std::string_view raw) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return Scheme{{}, raw};
      continue;
    }
    if (c == ':') {
      if (i == 0) return std::unexpected(ostrim::NewError("missing protocol scheme"));
      return Scheme{raw.substr(0, i), raw.substr(i + 1)};
    }
    return Scheme{{}, raw};
  }
  return Scheme{{}, raw};
}

ostrim::Result<URL> parseNoFragment(std::string_view raw) {
  for (char c : raw) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return std::unexpected(ostrim::NewError("net/url: invalid control character in URL"));
    }
  }
  URL u;
  if (raw == "*") {
    u.Path = "*";
    return u;
  }
  auto sch = getScheme(raw);
  if (!sch) return std::unexpected(sch.error());
  u.Scheme.assign(sch->scheme);
  for (char& c : u.Scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string_view rest = sch->rest;
  if (!rest.empty() && rest.back() == '?' && rest.find('?') == rest.size() - 1) {
    u.ForceQuery = true;
    rest.remove_suffix(1);
  } else if (const std::size_t q = rest.find('?'); q != std::string_view::npos) {
    u.RawQuery.assign(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  // With a scheme but no leading '/', the remainder is opaque and no host or path is parsed. For
  // "magnet:?xt=1" the query is already removed, so Opaque is empty.
  if (rest.empty() || rest[0] != '/') {
    if (!u.Scheme.empty()) {
      u.Opaque.assign(rest);
      return u;
    }
    // Without a scheme, a colon in the first segment could be mistaken for one: "1a:b" fails while
    // "./1a:b" is a path.
    const std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) {
      return std::unexpected(ostrim::NewError("first path segment in URL cannot contain colon"));
    }
  }
  if (rest.starts_with("//") && (!u.Scheme.empty() || !rest.starts_with("///"))) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (const std::size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    const std::size_t at = authority.rfind('@');
    auto host = parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
    if (!host) return std::unexpected(host.error());
    u.Host = std::move(*host);
    if (at != std::string_view::npos) {
      const std::string_view userinfo = authority.substr(0, at);
      if (!validUserinfo(userinfo)) return std::unexpected(ostrim::NewError("net/url: invalid userinfo"));
      // Decoded only to reject bad escapes; User keeps the raw text.
      auto user = unescape(userinfo, Mode::PathSegment);
      if (!user) return std::unexpected(user.error());
      u.User.assign(userinfo);
      u.HasUser = true;
    }
  }
  auto path = unescape(rest, Mode::Path);
  if (!path) return std::unexpected(path.error());
  u.Path = std::move(*path);
  // RawPath is kept only when escaping Path again would not restore the input: "/a%2Fb" decodes to
  // "/a/b" and needs it, "/a%20b" does not.
  if (escape(u.Path, Mode::Path) != rest) u.RawPath.assign(rest);
  return u;
}

ostrim::Error urlError(std::string_view raw, const ostrim::Error& err) {
  return ostrim::WrapError("parse " + ostrim::Quote(raw) + ": " + err.message(), {err});
}

}  // namespace

ostrim::Result<URL> Parse(std::string_view raw) {
  // The fragment is cut off first, so '?', ':' or '/' inside it cannot affect the other parts.
  const std::size_t hash = raw.find('#');
  const std::string_view noFrag = raw.substr(0, hash);
  auto u = parseNoFragment(noFrag);
  // Errors here quote only the text before '#', while a bad fragment quotes the whole URL.
  if (!u) return std::unexpected(urlError(noFrag, u.error()));
  if (hash == std::string_view::npos) return u;
  auto frag = unescape(raw.substr(hash + 1), Mode::Fragment);
  if (!frag) return std::unexpected(urlError(raw, frag.error()));
  u->Fragment = std::move(*frag);
  return u;
}

// Carries on past bad pairs: "a=1&b;c=2&a=3" gives a the values "1" and "3" together with the
// semicolon error. Callers must check the error even when values are present.
std::pair<Values, ostrim::Error> ParseQuery(std::string_view query) {
  Values out;
  ostrim::Error first;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.find(';') != std::string_view::npos) {
      if (!first) first = ostrim::NewError("invalid semicolon separator in query");
      continue;
    }
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    auto key = QueryUnescape(pair.substr(0, eq));
    if (!key) {
      if (!first) first = key.error();
      continue;
    }
    // Splits at the first '=', so "a=b=c" has the value "b=c"; a key without '=' gets an empty
    // value.
    auto value = QueryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!value) {
      if (!first) first = value.error();
      continue;
    }
    out[std::move(*key)].push_back(std::move(*value));
  }
  return {std::move(out), first};
}

std::string QueryEscape(std::string_view s) { return escape(s, Mode::QueryComponent); }

ostrim::Result<std::string> QueryUnescape(std::string_view s) {
  return unescape(s, Mode::QueryComponent);
}

// Treats s as one segment, so its slashes are escaped: "a/b c" becomes "a%2Fb%20c".
std::string PathEscape(std::string_view s) { return escape(s, Mode::PathSegment); }

}  // namespace torrent::url
