#pragma once
// Reading of the flat TOML tables the snapshot lists and web-seed tables are written in. Shared by
// the library and the build step that checks the built-in documents, so that data the program
// carries has already been read once, successfully, by this very code.

#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"

namespace ostrim::chain::snapcfg {

using StringTable = std::unordered_map<std::string, std::string>;

// The entries of a TOML document whose top-level values are all strings. A document that is not
// TOML, or holds any value that is not a string (a number, a table, an array...), is an error.
Result<StringTable> decodeStringTable(std::string_view doc);

}  // namespace ostrim::chain::snapcfg
