/*
 * Writes single RLP items in two ways. The public functions lay out short pieces in the caller's
 * scratch buffer and send them straight to a Writer, so a failed write can leave part of an item
 * behind. The detail functions append big integers to an EncBuffer, where list headers are still
 * left out. Both keep integers minimal: zero is 0x80, values below 128 are their own byte, and
 * larger ones get a length header without leading zero bytes.
 */
#include "rlp/encode.h"

#include <algorithm>
#include <array>

namespace ostrim::rlp {

const Error& ErrNegativeBigInt() {
  static const Error e = NewError("rlp: cannot encode negative *big.Int");
  return e;
}

const Error& ErrBigIntTooLarge() {
  static const Error e = NewError("rlp: big integer too large for EncodeBigInt");
  return e;
}

namespace {

// Places v big-endian at the end of b[1..9) and the header byte before it; returns the offset
// of the header byte.
std::size_t layoutInt(std::uint64_t v, std::uint8_t base, std::span<std::uint8_t> b) {
  for (int i = 8; i >= 1; --i) {
    b[i] = static_cast<std::uint8_t>(v);
    v >>= 8;
  }
  // Skipping leading zeros leaves n significant bytes. For 1024 with base 0x80, start is 7, n is
  // 2, and b[6..9) holds 0x82 0x04 0x00. For zero, start reaches 9 and only the base byte is left,
  // at b[8].
  std::size_t start = 1;
  while (start < 9 && b[start] == 0) ++start;
  const std::size_t n = 9 - start;
  b[start - 1] = static_cast<std::uint8_t>(base + n);
  return start - 1;
}

Error writeAll(Writer& w, std::span<const std::uint8_t> data) {
  auto [n, err] = w.Write(data);
  return err;
}

}  // namespace

Error EncodeInt(std::uint64_t i, Writer& w, std::span<std::uint8_t> b) {
  // Zero is kept out of this shortcut because it must become 0x80, which layoutInt gives.
  if (i > 0 && i < 128) {
    b[0] = static_cast<std::uint8_t>(i);
    return writeAll(w, b.first(1));
  }
  const std::size_t at = layoutInt(i, 0x80, b);
  return writeAll(w, b.subspan(at, 9 - at));
}

Error EncodeBigInt(const math::BigInt* i, Writer& w, std::span<std::uint8_t> b) {
  if (!i || i->IsZero()) {
    b[0] = 0x80;
    return writeAll(w, b.first(1));
  }
  const std::size_t bits = i->BitLen();
  // Fewer than 8 bits means a value below 128, which needs no header.
  if (bits < 8) {
    b[0] = static_cast<std::uint8_t>(i->Uint64());
    return writeAll(w, b.first(1));
  }
  const std::size_t n = (bits + 7) / 8;
  // Only the short string form is produced here; anything longer, or a scratch buffer too small
  // for it, would write a wrong encoding or past the buffer.
  if (n >= 56 || b.size() < 1 + n) return ErrBigIntTooLarge();
  // n is the exact byte length, so the first payload byte is not zero; 128 gives 0x81 0x80.
  b[0] = static_cast<std::uint8_t>(0x80 + n);
  i->Abs().FillBytes(b.subspan(1, n));
  return writeAll(w, b.first(1 + n));
}

Error EncodeStringSizePrefix(std::uint64_t size, Writer& w, std::span<std::uint8_t> b) {
  if (size < 56) {
    b[0] = static_cast<std::uint8_t>(0x80 + size);
    return writeAll(w, b.first(1));
  }
  // size is at least 56 here, so there is at least one length byte; 1024 gives 0xB9 0x04 0x00.
  const std::size_t at = layoutInt(size, 0xB7, b);
  return writeAll(w, b.subspan(at, 9 - at));
}

Error EncodeString(std::span<const std::uint8_t> s, Writer& w, std::span<std::uint8_t> b) {
  if (s.empty()) {
    b[0] = 0x80;
    return writeAll(w, b.first(1));
  }
  if (s.size() == 1) {
    if (s[0] < 0x80) {
      b[0] = s[0];
      return writeAll(w, b.first(1));
    }
    // A single byte from 0x80 up needs a header. Header and byte go out in two writes that reuse
    // b[0].
    b[0] = 0x81;
    if (Error err = writeAll(w, b.first(1))) return err;
    b[0] = s[0];
    return writeAll(w, b.first(1));
  }
  if (Error err = EncodeStringSizePrefix(s.size(), w, b)) return err;
  return writeAll(w, s);
}

std::size_t BigIntLenExcludingHead(const math::BigInt& i) {
  const std::size_t bits = i.BitLen();
  // Below 128 the value is itself the head byte, so nothing is left to count; 128 has 8 bits and
  // counts 1.
  return bits < 8 ? 0 : (bits + 7) / 8;
}

namespace detail {

Error writeBigInt(const math::BigInt& v, EncBuffer& b) {
  if (v.Sign() < 0) return ErrNegativeBigInt();
  const std::size_t bits = v.BitLen();
  // Up to 64 bits, encodeUint also covers zero and the single-byte form, so the path below always
  // needs a header.
  if (bits <= 64) {
    b.encodeUint(v.Uint64());
    return Error();
  }
  const std::size_t n = (bits + 7) / 8;
  b.encodeStringHeader(n);
  // The position is taken after the header is appended; str then grows by n and the number is
  // written straight into the new space.
  const std::size_t at = b.str.size();
  b.str.resize(at + n);
  v.FillBytes(std::span(b.str).subspan(at, n));
  return Error();
}

void writeUint256(const u256::Int& v, EncBuffer& b) {
  if (v.IsZero()) {
    b.str.push_back(0x80);
    return;
  }
  if (v.IsUint64() && v.Uint64() < 128) {
    b.str.push_back(static_cast<std::uint8_t>(v.Uint64()));
    return;
  }
  // n is at most 32, so the short header form is always enough. Only the last n bytes of the
  // big-endian word are kept, which drops its leading zeros.
  const std::size_t n = v.ByteLen();
  const std::array<std::uint8_t, 32> bytes = v.Bytes32();
  b.str.push_back(static_cast<std::uint8_t>(0x80 + n));
  b.str.insert(b.str.end(), bytes.end() - static_cast<std::ptrdiff_t>(n), bytes.end());
}

// Reported when EncodeRLP is not const and the value was not reached through a pointer or vector,
// such as a top-level value.
Error unaddressableError(const std::string& typeName) {
  return Errorf("rlp: unadressable value of type %v, EncodeRLP is pointer method", typeName);
}

}  // namespace detail
}  // namespace ostrim::rlp
