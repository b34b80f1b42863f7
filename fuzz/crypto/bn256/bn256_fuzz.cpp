// The BN254 precompiles' Run on arbitrary input (first byte 0, 1, 2: add, scalar multiplication,
// pairing check), and two checks on points made valid from the input (3: the group law through
// the contracts; 4: every multiplication form against the portable one). Nothing may crash or
// hang, and every check must hold.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/vm/contracts_bn256.h"
#include "crypto/bn256/bn256.h"
#include "crypto/bn256/engine.h"

namespace {

namespace bn256 = ostrim::crypto::bn256;
using ostrim::math::BigInt;
using Bytes = std::vector<std::uint8_t>;

Bytes g1Of(const BigInt& k) {
  bn256::G1 e;
  e.ScalarBaseMult(k);
  const auto m = e.Marshal();
  return {m.begin(), m.end()};
}

void check(bool ok) {
  if (!ok) std::abort();
}

// (a + b)G through 0x06 and (a b)G through 0x07, from two scalars.
void groupLaw(std::span<const std::uint8_t> in) {
  std::array<std::uint8_t, 64> s{};
  for (std::size_t i = 0; i < in.size() && i < s.size(); ++i) s[i] = in[i];
  const BigInt a = BigInt::FromBytes(std::span(s).first(32));
  const BigInt b = BigInt::FromBytes(std::span(s).last(32));
  Bytes add = g1Of(a);
  const Bytes gb = g1Of(b);
  add.insert(add.end(), gb.begin(), gb.end());
  const auto sum = ostrim::vm::runBn256Add(add);
  check(sum.has_value() && *sum == g1Of(a + b));
  Bytes mul = g1Of(a);
  mul.insert(mul.end(), s.begin() + 32, s.end());
  const auto product = ostrim::vm::runBn256ScalarMul(mul);
  check(product.has_value() && *product == g1Of(a * b));
}

void formsAgree(std::span<const std::uint8_t> in) {
  const bn256::Form* adx = bn256::adxForm();
  if (adx == nullptr) return;
  std::array<bn256::u64, 8> w{};
  for (std::size_t i = 0; i < in.size() && i < 64; ++i) w[i / 8] |= bn256::u64{in[i]} << (8 * (i % 8));
  bn256::gfP a{{w[0], w[1], w[2], w[3] & 0x0fffffffffffffff}}, b{{w[4], w[5], w[6], w[7] & 0x0fffffffffffffff}};
  bn256::gfP x, y;
  bn256::portableForm().gfpMul(x, a, b);
  adx->gfpMul(y, a, b);
  check(x == y);
  bn256::portableForm().gfpInvert(x, a);
  adx->gfpInvert(y, a);
  check(x == y);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> input(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0: (void)ostrim::vm::runBn256Add(input); break;
    case 1: (void)ostrim::vm::runBn256ScalarMul(input); break;
    // A few pairs at most: each costs about a millisecond, and longer inputs find nothing more.
    case 2: (void)ostrim::vm::runBn256Pairing(input.first(std::min<std::size_t>(input.size(), 4 * 192))); break;
    case 3: groupLaw(input); break;
    case 4: formsAgree(input); break;
  }
  return 0;
}
