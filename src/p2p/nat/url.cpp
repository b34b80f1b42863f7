/*
 * Parses plain-HTTP addresses and resolves the references found in device descriptions against a
 * base address. Absolute references go back through the full parser, while relative ones keep the
 * base's host and port and replace only the path. On both ways the fragment is cut off and blanks
 * and control characters are refused, so a parsed path can be placed in a request line without
 * splitting it.
 */
#include "p2p/nat/url.h"

#include <algorithm>
#include <charconv>
#include <cctype>

namespace ostrim::p2p::nat {

namespace {

// Only s is lowered, so prefix must be given in lower case.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

bool validPathChars(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // Refuses controls, the space and DEL; CR and LF are among them. Bytes from 0x80 up pass.
    return u <= 0x20 || u == 0x7f;
  });
}

}  // namespace

std::string HttpUrl::HostPort() const {
  // A colon inside the host can only mean an IPv6 literal, which needs its brackets back to keep
  // the port separable.
  const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return h + ":" + std::to_string(port);
}

std::string HttpUrl::String() const { return "http://" + HostPort() + path; }

Result<HttpUrl> ParseHttpUrl(std::string_view text) {
  // Error texts quote at most 256 bytes, so a huge address from the network does not end up whole
  // in a message.
  const auto bad = [&](std::string_view why) {
    return std::unexpected(NewError("bad URL \"" + std::string(text.substr(0, 256)) + "\": " +
                                    std::string(why)));
  };
  if (!startsWithNoCase(text, "http://")) return bad("not an http address");
  std::string_view rest = text.substr(7);
  const std::size_t slash = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  if (authority.find('@') != std::string_view::npos) return bad("user information");
  HttpUrl url;
  std::string_view portText;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return bad("unclosed '['");
    url.host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return bad("junk after host");
      portText = after.substr(1);
    }
  } else {
    const std::size_t colon = authority.rfind(':');
    url.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
  }
  if (url.host.empty()) return bad("no host");
  if (!validPathChars(url.host) || url.host.find_first_of("[]/") != std::string::npos) {
    return bad("bad host");
  }
  // Without a port, or with nothing after the colon, the default of 80 stays.
  if (!portText.empty()) {
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The end check refuses trailing characters, as in "80x"; the range check comes before the
    // cast, which would turn 65616 into 80.
    if (ec != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535) {
      return bad("bad port");
    }
    url.port = static_cast<std::uint16_t>(port);
  }
  // The fragment never goes to the server.
  path = path.substr(0, path.find('#'));
  if (!validPathChars(path)) return bad("bad path");
  // Keeps the leading '/' that ResolveUrl relies on: "" becomes "/" and "?a=1" becomes "/?a=1".
  url.path = path.empty() ? "/" : (path.front() == '?' ? "/" + std::string(path) : std::string(path));
  return url;
}

Result<HttpUrl> ResolveUrl(const HttpUrl& base, std::string_view ref) {
  if (startsWithNoCase(ref, "http://")) return ParseHttpUrl(ref);
  if (ref.find("://") != std::string_view::npos) {
    return std::unexpected(NewError("bad URL \"" + std::string(ref.substr(0, 256)) +
                                    "\": not an http address"));
  }
  // A reference with a host but no scheme takes over http.
  if (ref.substr(0, 2) == "//") return ParseHttpUrl("http:" + std::string(ref));
  ref = ref.substr(0, ref.find('#'));
  if (!validPathChars(ref)) {
    return std::unexpected(NewError("bad URL \"" + std::string(ref.substr(0, 256)) + "\": bad path"));
  }
  HttpUrl out = base;
  if (ref.empty()) return out;
  if (ref.front() == '/') {
    out.path = std::string(ref);
  } else {
    // The query goes first, since it may hold a '/' of its own. With base path "/a/desc.xml?p=/x"
    // the directory is "/a/", and "ctl" resolves to "/a/ctl".
    std::string dir = base.path.substr(0, base.path.find('?'));
    dir = dir.substr(0, dir.rfind('/') + 1);
    out.path = dir + std::string(ref);
  }
  return out;
}

}  // namespace ostrim::p2p::nat
