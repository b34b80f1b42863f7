/*
 * Turns the 20 address bytes into hex text and back, leaving digit and length handling to the
 * shared hex helpers.
 */
#include "common/unprefixed_address.h"

#include "common/hexutil/hex.h"
#include "common/hexutility/hex.h"

namespace ostrim::common {

std::string UnprefixedAddress::MarshalText() const {
  std::string out;
  hexutility::appendHexDigits(out, bytes_);
  return out;
}

Error UnprefixedAddress::UnmarshalText(std::string_view text) {
  return hexutil::UnmarshalFixedUnprefixedText("UnprefixedAddress", text, bytes_);
}

}  // namespace ostrim::common
