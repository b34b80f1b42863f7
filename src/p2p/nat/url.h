#pragma once
// Plain-HTTP addresses of UPnP devices: the location of a description, its base address and the
// control addresses resolved against it.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ostrim::p2p::nat {

struct HttpUrl {
  std::string host;  // without brackets for IPv6 literals
  std::uint16_t port = 80;
  std::string path = "/";  // with the query, always beginning with '/'

  // "http://host:port/path".
  std::string String() const;
  // "host:port" ("[host]:port" for IPv6), as the Host header carries it.
  std::string HostPort() const;
};

// An absolute "http://" address without user information.
Result<HttpUrl> ParseHttpUrl(std::string_view text);

// ref read against base: an absolute address, an absolute path or a path relative to base's.
Result<HttpUrl> ResolveUrl(const HttpUrl& base, std::string_view ref);

}  // namespace ostrim::p2p::nat
