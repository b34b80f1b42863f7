/*
 * Reads fixed-size byte arrays and big integers from an RLP stream, adding the target type's name
 * to errors.
 */
#include "rlp/decode.h"

namespace ostrim::rlp::detail {

namespace {

std::string bigPointerName() { return "*big.Int"; }
std::string u256PointerName() { return "*uint256.Int"; }

}  // namespace

Error decodeByteArray(Stream& s, std::span<std::uint8_t> out, TypeNameFn typ) {
  auto [kind, size, err] = s.Kind();
  if (err) return err;
  const std::size_t n = out.size();
  switch (kind) {
    case Kind::Byte:
      // A lone byte fits only an array of length 1: length 0 is too small for it, and longer
      // arrays are not padded.
      if (n == 0) return newDecodeError("input string too long", typ);
      if (n > 1) return newDecodeError("input string too short", typ);
      out[0] = StreamAccess::byteValue(s);
      StreamAccess::consume(s);
      return Error();
    case Kind::String:
      // Both checks come before the read, so out is filled exactly; 32 bytes for a 20-byte array
      // fail without touching it.
      if (n < size) return newDecodeError("input string too long", typ);
      if (n > size) return newDecodeError("input string too short", typ);
      if (Error e = s.readFull(out)) return e;
      // A value below 128 must be its own encoding: 5 is 0x05, and the two-byte form 0x81 0x05 is
      // refused. This is checked after the read, when out already holds the byte.
      if (size == 1 && out[0] < 128) return wrapStreamError(ErrNonCanonicalSize(), typ);
      return Error();
    default:
      return wrapStreamError(ErrNotStringOrByte(), typ);
  }
}

Result<math::BigInt> decodeBigIntValue(Stream& s) {
  auto b = s.bigIntBytes();
  if (!b) return std::unexpected(wrapStreamError(b.error(), &bigPointerName));
  return math::BigInt::FromBytes(*b);
}

Result<u256::Int> decodeUint256Value(Stream& s) {
  auto b = s.Uint256Bytes();
  if (!b) return std::unexpected(wrapStreamError(b.error(), &u256PointerName));
  return u256::Int::FromBytes(*b);
}

}  // namespace ostrim::rlp::detail
