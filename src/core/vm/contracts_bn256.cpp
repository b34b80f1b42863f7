/*
 * Runs addition, scalar multiplication and the pairing check on the BN254 curve over raw call
 * input. The first two copy a fixed-size prefix, zero-filled when short, whereas the pairing takes
 * whole chunks only. Each point goes through Unmarshal before any arithmetic, and its error is
 * returned unchanged.
 */
#include "core/vm/contracts_bn256.h"

#include <algorithm>
#include <array>

#include "common/math/bigint.h"
#include "core/vm/errors.h"
#include "crypto/bn256/bn256.h"

namespace ostrim::vm {
namespace {

namespace bn256 = crypto::bn256;

constexpr std::size_t kPairingChunk = 192;

// The first N bytes of input, zero-filled past its end.
template <std::size_t N>
std::array<std::uint8_t, N> padded(std::span<const std::uint8_t> input) {
  std::array<std::uint8_t, N> out{};
  std::copy_n(input.begin(), std::min(input.size(), N), out.begin());
  return out;
}

std::vector<std::uint8_t> toVector(const std::array<std::uint8_t, 64>& a) { return {a.begin(), a.end()}; }

const std::vector<std::uint8_t>& true32Byte() {
  // Built once on first use; C++ makes initialising a local static thread-safe, which concurrent
  // calls rely on.
  static const std::vector<std::uint8_t> v = [] {
    std::vector<std::uint8_t> b(32, 0);
    b[31] = 1;
    return b;
  }();
  return v;
}

const std::vector<std::uint8_t>& false32Byte() {
  static const std::vector<std::uint8_t> v(32, 0);
  return v;
}

}  // namespace

Result<std::vector<std::uint8_t>> runBn256Add(std::span<const std::uint8_t> input) {
  // With 70 bytes of input, the second point is 6 given bytes followed by 58 zeros.
  const auto in = padded<128>(input);
  bn256::G1 x, y, sum;
  if (auto r = x.Unmarshal(std::span(in).subspan(0, 64)); !r) return std::unexpected(r.error());
  if (auto r = y.Unmarshal(std::span(in).subspan(64, 64)); !r) return std::unexpected(r.error());
  return toVector(sum.Add(x, y).Marshal());
}

Result<std::vector<std::uint8_t>> runBn256ScalarMul(std::span<const std::uint8_t> input) {
  const auto in = padded<96>(input);
  bn256::G1 p, out;
  if (auto r = p.Unmarshal(std::span(in).subspan(0, 64)); !r) return std::unexpected(r.error());
  // The scalar can be any 256-bit value and is passed on unreduced.
  const math::BigInt k = math::BigInt::FromBytes(std::span(in).subspan(64, 32));
  return toVector(out.ScalarMult(p, k).Marshal());
}

Result<std::vector<std::uint8_t>> runBn256Pairing(std::span<const std::uint8_t> input) {
  // Nothing is padded here: 191 bytes are an error, while empty input passes with n = 0.
  if (input.size() % kPairingChunk != 0) return std::unexpected(errBadPairingSize());
  const std::size_t n = input.size() / kPairingChunk;
  std::vector<bn256::G1> cs(n);
  std::vector<bn256::G2> ts(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto chunk = input.subspan(i * kPairingChunk, kPairingChunk);
    if (auto r = cs[i].Unmarshal(chunk.subspan(0, 64)); !r) return std::unexpected(r.error());
    if (auto r = ts[i].Unmarshal(chunk.subspan(64, 128)); !r) return std::unexpected(r.error());
  }
  return bn256::PairingCheck(cs, ts) ? true32Byte() : false32Byte();
}

}  // namespace ostrim::vm
