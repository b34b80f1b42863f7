#pragma once
// The parts of Go's net/url the engine relies on: parsing with Go's acceptance rules and error
// texts, and query escaping.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace torrent::url {

struct URL {
  std::string Scheme;  // lower case
  std::string Opaque;
  std::string User;  // raw userinfo, when present
  bool HasUser = false;
  std::string Host;
  std::string Path;  // unescaped
  std::string RawPath;
  std::string RawQuery;
  bool ForceQuery = false;
  std::string Fragment;
};

// Parses a URL as Go's url.Parse does; errors read `parse "<url>": <reason>`.
ostrim::Result<URL> Parse(std::string_view raw);

// Query parameters: each key with its values in order.
using Values = std::map<std::string, std::vector<std::string>>;

// Splits a query at '&' and unescapes keys and values; pairs that fail (bad escapes, ';') are
// left out and the first such failure is returned beside the values.
std::pair<Values, ostrim::Error> ParseQuery(std::string_view query);

// "+" for space, "%XX" for everything but letters, digits and "-_.~".
std::string QueryEscape(std::string_view s);
ostrim::Result<std::string> QueryUnescape(std::string_view s);
// As QueryEscape, but "%20" for space and path-safe characters left alone.
std::string PathEscape(std::string_view s);

}  // namespace torrent::url
