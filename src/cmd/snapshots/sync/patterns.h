#pragma once
// The text patterns of the snapshot tools: snapshot locations and bucket names.

#include <optional>
#include <string>
#include <string_view>

#include <re2/re2.h>

namespace ostrim::cmd::snapshots::sync {

// "^(?:(\w+)\:)?([^\:]*)(?:\:(v\d+))?": an optional source type and ":", the location without
// colons, an optional ":" and version "v<digits>".
const RE2& locationPattern();
// "^ostrim-v\d+-snapshots-(.*)$": what follows the versioned bucket prefix.
const RE2& bucketNamePattern();

// The three parts of a location text ("r2:bucket-name:v1"); absent parts are empty. None when
// the text does not match (the pattern matches a prefix of every text).
struct Location {
  std::string type;
  std::string location;
  std::string version;
};
std::optional<Location> parseLocation(std::string_view text);

// Compiles both patterns; a malformed one ends the process. Idempotent.
void init();

}  // namespace ostrim::cmd::snapshots::sync
