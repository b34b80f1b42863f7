#pragma once
// A record field's `bencode` tag: the key, then options separated by commas.

#include <string>
#include <string_view>
#include <vector>

namespace torrent::bencode {

class Tag {
 public:
  Tag() = default;
  // Splits the tag text at commas.
  explicit Tag(std::string_view text);

  // The key part: the field's own name when it is empty.
  std::string Key(std::string_view fieldName) const;
  // Whether the later parts include exactly opt.
  bool HasOpt(std::string_view opt) const;
  bool OmitEmpty() const { return HasOpt("omitempty"); }
  bool IgnoreUnmarshalTypeError() const { return HasOpt("ignore_unmarshal_type_error"); }
  // A key part of exactly "-": the field takes no key.
  bool Ignore() const { return !parts_.empty() && parts_[0] == "-"; }
  const std::vector<std::string>& Parts() const { return parts_; }
  // The whole tag text as written.
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  std::vector<std::string> parts_;
};

}  // namespace torrent::bencode
