/*
 * Cuts the tag text at its commas once, in the constructor, so that the first part answers key
 * lookups and the later parts answer option lookups.
 */
#include "torrent/bencode/tags.h"

namespace torrent::bencode {

Tag::Tag(std::string_view text) : text_(text) {
  for (;;) {
    const std::size_t comma = text.find(',');
    parts_.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
}

std::string Tag::Key(std::string_view fieldName) const {
  if (parts_.empty() || parts_[0].empty()) return std::string(fieldName);
  return parts_[0];
}

bool Tag::HasOpt(std::string_view opt) const {
  // Starts at 1 so that a key spelled "omitempty" does not count as the option.
  for (std::size_t i = 1; i < parts_.size(); ++i) {
    if (parts_[i] == opt) return true;
  }
  return false;
}

}  // namespace torrent::bencode
