#include "common/u256/int.h"

#include <algorithm>

#include "base/format.h"
#include "common/u256/big.h"

namespace ostrim::u256 {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

}  // namespace

std::vector<std::uint8_t> Int::Bytes() const {
  const std::array<std::uint8_t, 32> all = Bytes32();
  return std::vector<std::uint8_t>(all.end() - ByteLen(), all.end());
}

std::string Int::Dec() const {
  if (IsZero()) return "0";
  // Peel off 19 decimal digits at a time: the largest power of ten below 2^64.
  constexpr std::uint64_t kChunk = 10000000000000000000ull;
  std::string out;
  Int v = *this;
  while (!v.IsZero()) {
    const DivMod qr = UDivRem(v, Int(kChunk));
    std::uint64_t part = qr.rem[0];
    v = qr.quot;
    for (int i = 0; i < 19 && (part != 0 || !v.IsZero()); ++i) {
      out.push_back(static_cast<char>('0' + part % 10));
      part /= 10;
    }
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::string Int::Hex() const {
  const unsigned digits = std::max(1u, (BitLen() + 3) / 4);
  std::string out(2 + digits, '0');
  out[1] = 'x';
  for (unsigned i = 0; i < digits; ++i) {
    const unsigned nibble = (limbs[i / 16] >> (4 * (i % 16))) & 0xf;
    out[out.size() - 1 - i] = kDigits[nibble];
  }
  return out;
}

void goFormat(FmtState& s, const Int& v) {
  // Printed as the equal big integer, verbs, flags, widths and all.
  math::goFormat(s, ToBig(v));
}

}  // namespace ostrim::u256
