#pragma once
// One bencoded value kept raw, byte for byte as it was read, so that it can be hashed or passed on
// without re-encoding (the info dictionary of a metainfo file).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/format.h"

namespace torrent::bencode {

class Bytes {
 public:
  // No value (Go's nil): left out by "omitempty".
  Bytes() = default;
  explicit Bytes(std::vector<std::uint8_t> raw) : raw_(std::move(raw)) {}
  explicit Bytes(std::string_view raw) : raw_(std::vector<std::uint8_t>(raw.begin(), raw.end())) {}

  bool IsNull() const { return !raw_.has_value(); }
  bool empty() const { return !raw_ || raw_->empty(); }
  std::size_t size() const { return raw_ ? raw_->size() : 0; }
  std::span<const std::uint8_t> span() const {
    return raw_ ? std::span<const std::uint8_t>(*raw_) : std::span<const std::uint8_t>();
  }
  std::string_view view() const {
    return raw_ ? std::string_view(reinterpret_cast<const char*>(raw_->data()), raw_->size())
                : std::string_view();
  }

  // Keeps a copy of the raw value.
  ostrim::Error UnmarshalBencode(std::span<const std::uint8_t> raw);
  // Its own bytes; an empty but present value has no encoding.
  ostrim::Result<std::span<const std::uint8_t>> MarshalBencode() const;
  // "omitempty" leaves out only the absent value.
  bool IsEmptyForBencode() const { return IsNull(); }

  friend bool operator==(const Bytes& a, const Bytes& b) = default;
  static std::string_view goTypeName() { return "bencode.Bytes"; }

 private:
  std::optional<std::vector<std::uint8_t>> raw_;
};

// %#v gives "bencode.Bytes(%q)"; other verbs render the bytes as Go renders a byte slice.
void goFormat(ostrim::FmtState& s, const Bytes& b);

}  // namespace torrent::bencode
