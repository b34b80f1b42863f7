#pragma once

#include <string>
#include <string_view>

namespace ostrim::common::paths {

// The node's default data directory: $XDG_DATA_HOME/ostrim, else ~/.local/share/ostrim;
// empty when no home directory is known.
std::string DefaultDataDir();

// Joins the parts with "/" and cleans the result lexically (Go's filepath.Join).
std::string Join(std::initializer_list<std::string_view> parts);
// Lexical path cleaning (Go's filepath.Clean).
std::string Clean(std::string_view path);

}  // namespace ostrim::common::paths
