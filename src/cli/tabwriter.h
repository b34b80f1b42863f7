#pragma once
// Column alignment of help screens: cells end with a tab; each run of consecutive lines that have
// a cell in a column pads that column to its widest cell (counted in runes) plus two blanks. The
// last cell of a line is never padded.

#include <string>
#include <string_view>

namespace ostrim::cli {

std::string alignColumns(std::string_view text);

}  // namespace ostrim::cli
