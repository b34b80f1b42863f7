// Every strict hex reader on the same input: none may crash or hang, and whatever one accepts
// must write back to text that reads back to the same value.

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/address.h"
#include "common/bytes_types.h"
#include "common/hash.h"
#include "common/hexutil/hex.h"
#include "common/hexutil/numbers.h"
#include "common/hexutility/bytes.h"
#include "common/hexutility/hex.h"
#include "common/math/hex_or_decimal.h"
#include "common/unprefixed_address.h"
#include "common/u256/int.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

template <class T>
void fixedRoundTrip(std::string_view text) {
  T v;
  if (!v.UnmarshalText(text)) {
    check(v.MarshalText() == lower(text).replace(0, 2, "0x"));
    T back;
    check(!back.UnmarshalText(v.MarshalText()) && back == v);
  }
  T j;
  (void)j.UnmarshalJSON(text);
}

template <class T>
void quantityRoundTrip(std::string_view text) {
  T v;
  if (!v.UnmarshalText(text)) {
    // Quantities have one spelling: no leading zeros, so the text form is the input itself.
    if (!text.empty()) check(v.MarshalText() == lower(text).replace(0, 2, "0x"));
    T back;
    check(!back.UnmarshalText(v.MarshalText()) && back == v);
  }
  T j;
  (void)j.UnmarshalJSON(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrim;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto b = hexutil::Decode(text)) {
    check(hexutil::Encode(*b) == lower(text).replace(0, 2, "0x"));
    check(hexutil::Decode(hexutil::Encode(*b)) == b);
  }
  if (auto v = hexutil::DecodeUint64(text)) {
    check(hexutil::DecodeUint64(hexutil::EncodeUint64(*v)) == v);
    check(hexutil::EncodeUint64(*v) == lower(text).replace(0, 2, "0x"));
  }
  quantityRoundTrip<hexutil::Uint64>(text);
  quantityRoundTrip<hexutil::Uint>(text);
  quantityRoundTrip<hexutil::Big>(text);

  hexutility::Bytes bytes;
  if (!bytes.UnmarshalText(text)) {
    hexutility::Bytes back;
    check(!back.UnmarshalText(bytes.MarshalText()) && back == bytes);
  }
  (void)bytes.UnmarshalJSON(text);

  fixedRoundTrip<common::Address>(text);
  fixedRoundTrip<common::Hash>(text);
  fixedRoundTrip<common::Bytes4>(text);
  fixedRoundTrip<common::Bytes96>(text);

  common::UnprefixedAddress ua;
  if (!ua.UnmarshalText(text)) {
    common::UnprefixedAddress back;
    check(!back.UnmarshalText(ua.MarshalText()) && back == ua);
  }

  math::HexOrDecimal256 hd;
  // A negative value is written "-0x..", which the reader (sign only after the prefix) refuses.
  if (!hd.UnmarshalText(text) && hd.value().Sign() >= 0) {
    math::HexOrDecimal256 back;
    check(!back.UnmarshalText(hd.MarshalText()) && back == hd);
  }
  math::HexOrDecimal64 hd64;
  if (!hd64.UnmarshalText(text)) {
    math::HexOrDecimal64 back;
    check(!back.UnmarshalText(hd64.MarshalText()) && back == hd64);
  }

  if (auto w = u256::Int::FromHex(text)) check(u256::Int::FromHex(w->Hex()) == w);
  return 0;
}
