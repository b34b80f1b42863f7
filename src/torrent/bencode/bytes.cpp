/*
 * Carries an already encoded value through decoding and encoding unchanged, and formats it for
 * printing.
 */
#include "torrent/bencode/bytes.h"

namespace torrent::bencode {

ostrim::Error Bytes::UnmarshalBencode(std::span<const std::uint8_t> raw) {
  raw_ = std::vector<std::uint8_t>(raw.begin(), raw.end());
  return {};
}

ostrim::Result<std::span<const std::uint8_t>> Bytes::MarshalBencode() const {
  // Writing nothing would leave a gap where a value belongs, so an absent value fails here too.
  if (empty()) {
    static const ostrim::Error zeroLength =
        ostrim::NewError("marshalled Bytes should not be zero-length");
    return std::unexpected(zeroLength);
  }
  return span();
}

void goFormat(ostrim::FmtState& s, const Bytes& b) {
  if (s.verb() == 'v' && s.spec.sharpV) {
    s.write(ostrim::Sprintf("bencode.Bytes(%q)", b.view()));
    return;
  }
  s.formatBytes(b.span());
}

}  // namespace torrent::bencode
