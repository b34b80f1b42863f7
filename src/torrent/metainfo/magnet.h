#pragma once
// Magnet links (BEP 9) naming a torrent by its SHA-1 info hash.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "torrent/types/infohash/infohash.h"

namespace torrent::metainfo {

struct Magnet {
  infohash::T InfoHash;
  std::vector<std::string> Trackers;
  std::string DisplayName;
  // Every other parameter with its values in order; empty when there are none.
  std::map<std::string, std::vector<std::string>> Params;

  // "magnet:?xt=urn:btih:<hex>" and then the other parameters, keys sorted and query-escaped.
  std::string String() const;
};

// Parses a magnet link. On failure the magnet is filled up to the failing step.
std::pair<Magnet, ostrim::Error> ParseMagnetUri(std::string_view uri);

// Decodes an "xt" value of the form "urn:btih:" + 40 hex digits or 32 base32 characters.
ostrim::Result<infohash::T> parseInfohash(std::string_view xt);

}  // namespace torrent::metainfo
