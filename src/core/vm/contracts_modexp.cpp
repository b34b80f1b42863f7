#include <algorithm>
#include <array>
#include <limits>

#include "common/u256/int.h"
#include "core/vm/contracts.h"

namespace ostrim::vm {
namespace {

using u128 = u256::arith::u128;
constexpr std::uint64_t kMaxGas = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kHeaderLength = 96;

// size bytes of data from start, bytes past its end reading as zero.
template <std::size_t N>
std::array<std::uint8_t, N> readPadded(std::span<const std::uint8_t> data, std::size_t start) {
  std::array<std::uint8_t, N> out{};
  if (start < data.size()) {
    std::copy_n(data.begin() + start, std::min(N, data.size() - start), out.begin());
  }
  return out;
}

struct Header {
  u256::Int baseLen, expLen, modLen;
};

Header readHeader(std::span<const std::uint8_t> input) {
  return {u256::Int::FromBytes(readPadded<32>(input, 0)),
          u256::Int::FromBytes(readPadded<32>(input, 32)),
          u256::Int::FromBytes(readPadded<32>(input, 64))};
}

std::span<const std::uint8_t> restOf(std::span<const std::uint8_t> input) {
  return input.size() > kHeaderLength ? input.subspan(kHeaderLength)
                                      : std::span<const std::uint8_t>{};
}

// The bit length of the exponent's first (at most) 32 bytes, less one; 0 for a zero head.
std::uint64_t expHeadMsb(std::span<const std::uint8_t> rest, const Header& h) {
  if (!h.baseLen.IsUint64() || rest.size() <= h.baseLen[0]) return 0;
  const auto bytes = readPadded<32>(rest, static_cast<std::size_t>(h.baseLen[0]));
  const std::size_t headLength =
      h.expLen > u256::Int(32) ? 32 : static_cast<std::size_t>(h.expLen[0]);
  // Only the first headLength bytes belong to the exponent: shift the rest out.
  const u256::Int head = u256::Int::FromBytes(std::span(bytes).first(headLength));
  const unsigned bits = head.BitLen();
  return bits == 0 ? 0 : bits - 1;
}

// The gas formulas over any unsigned number type wide enough for them.
template <class N>
N complexityOf(const N& x, N (*quo)(const N&, const N&)) {
  if (x <= N(64)) return x * x;
  if (x <= N(1024)) return quo(x * x, N(4)) + N(96) * x - N(3072);
  return quo(x * x, N(16)) + N(480) * x - N(199680);
}

template <class N>
N rawGas(const N& maxLen, const N& adjExpLen, bool eip2565, N (*quo)(const N&, const N&)) {
  const N m = adjExpLen < N(1) ? N(1) : adjExpLen;
  if (eip2565) {
    const N words = quo(maxLen + N(7), N(8));
    return quo(words * words * m, N(3));
  }
  return quo(complexityOf(maxLen, quo) * m, N(20));
}

u128 quo128(const u128& a, const u128& b) { return a / b; }
math::BigInt quoBig(const math::BigInt& a, const math::BigInt& b) { return a.Quo(b); }

std::uint64_t saturate(std::uint64_t gas, bool overflow, bool eip2565) {
  if (overflow) return kMaxGas;
  return eip2565 ? std::max<std::uint64_t>(gas, 200) : gas;
}

std::uint64_t modExpGas(std::span<const std::uint8_t> input, bool eip2565) {
  const Header h = readHeader(input);
  const std::uint64_t msb = expHeadMsb(restOf(input), h);
  const u256::Int& maxLen = h.baseLen > h.modLen ? h.baseLen : h.modLen;
  constexpr std::uint64_t kSmall = std::uint64_t{1} << 32;
  if (maxLen.IsUint64() && maxLen[0] <= kSmall && h.expLen.IsUint64() && h.expLen[0] <= kSmall) {
    // Every product below stays under 2^100, so 128 bits compute the formula exactly.
    const u128 adj = (h.expLen[0] > 32 ? u128{8} * (h.expLen[0] - 32) : 0) + msb;
    const u128 gas = rawGas<u128>(maxLen[0], adj, eip2565, quo128);
    return saturate(static_cast<std::uint64_t>(gas), gas > kMaxGas, eip2565);
  }
  const auto big = [](const u256::Int& v) { return math::BigInt::FromLimbs(v.limbs); };
  const math::BigInt expLen = big(h.expLen);
  math::BigInt adj = expLen > math::BigInt(32) ? math::BigInt(8) * (expLen - math::BigInt(32))
                                               : math::BigInt(0);
  adj += math::BigInt::FromUint64(msb);
  const math::BigInt gas = rawGas<math::BigInt>(big(maxLen), adj, eip2565, quoBig);
  return saturate(gas.Uint64(), !gas.IsUint64(), eip2565);
}

// The part of an operand present in the input, and how many zero bytes the read adds after it.
struct Operand {
  std::span<const std::uint8_t> present;
  std::uint64_t padding;
};

Operand operandAt(std::span<const std::uint8_t> rest, std::uint64_t offset, std::uint64_t length) {
  const std::size_t start = std::min<std::uint64_t>(offset, rest.size());
  const std::size_t end = std::min<std::uint64_t>(offset + length, rest.size());
  return {rest.subspan(start, end - start), length - (end - start)};
}

}  // namespace

const Error& errModExpTooLarge() {
  static const Error err = NewError("modexp: operand lengths beyond any gas limit");
  return err;
}

math::BigInt modexpMultComplexity(const math::BigInt& x) { return complexityOf(x, quoBig); }

std::uint64_t bigModExp::RequiredGas(std::span<const std::uint8_t> input) const {
  return modExpGas(input, eip2565);
}

Result<std::vector<std::uint8_t>> bigModExp::Run(std::span<const std::uint8_t> input) const {
  const Header h = readHeader(input);
  if (h.baseLen.IsZero() && h.modLen.IsZero()) return std::vector<std::uint8_t>{};

  // Lengths are never trusted for an allocation. The modulus comes after the base and the
  // exponent, so whenever it is non-zero both of them lie wholly inside the input; the modulus
  // (and the result) alone may extend past it, as zeros, and is capped. A length word that needs
  // more than 64 bits, or offsets that wrap, are refused rather than truncated.
  if (!h.baseLen.IsUint64() || !h.expLen.IsUint64() || !h.modLen.IsUint64() ||
      h.modLen[0] > kMaxModExpModulusLength) {
    return std::unexpected(errModExpTooLarge());
  }
  const std::uint64_t baseLen = h.baseLen[0], expLen = h.expLen[0], modLen = h.modLen[0];
  std::uint64_t modOffset = 0;
  if (__builtin_add_overflow(baseLen, expLen, &modOffset)) {
    return std::unexpected(errModExpTooLarge());
  }

  const auto rest = restOf(input);
  const Operand modOp = operandAt(rest, modOffset, modLen);
  std::vector<std::uint8_t> out(modLen);
  if (std::all_of(modOp.present.begin(), modOp.present.end(), [](std::uint8_t b) { return !b; })) {
    return out;
  }
  const math::BigInt mod = math::BigInt::FromBytes(modOp.present).Lsh(8 * modOp.padding);
  const math::BigInt base = math::BigInt::FromBytes(rest.subspan(0, baseLen));
  const math::BigInt result =
      base == math::BigInt(1)
          ? base.Mod(mod)
          : base.ModExp(math::BigInt::FromBytes(rest.subspan(baseLen, expLen)), mod);
  result.FillBytes(out);
  return out;
}

}  // namespace ostrim::vm
