/*
 * Prices blob gas: GetBlobGasPrice picks the minimum price and update fraction, and
 * FakeExponential raises the price with the excess by summing a Taylor series in integers. The sum
 * stays scaled by the denominator until one final division, which keeps rounding loss small.
 */
#include "consensus/misc/eip4844.h"

#include "base/format.h"

namespace ostrim::consensus::misc {

using u256::Int;

Result<Int> FakeExponential(const Int& factor, const Int& denominator, std::uint64_t numerator) {
  auto [numeratorAccum, overflow] = MulOverflow(factor, denominator);
  if (overflow) {
    return std::unexpected(Errorf("FakeExponential: overflow in MulOverflow(factor=%v, denom=%v)",
                                  factor, denominator));
  }
  const Int numer(numerator);
  Int output;
  // Each term is the previous one times numerator / (denominator * i), rounded down, so the terms
  // eventually shrink to zero and end the loop. With factor 1, denominator 1 and numerator 2 they
  // are 1, 2, 2, 1, then 0, giving 6.
  for (std::uint64_t i = 1; !numeratorAccum.IsZero() && !numeratorAccum.IsNegative(); ++i) {
    const auto [sum, carry] = AddOverflow(output, numeratorAccum);
    if (carry) {
      return std::unexpected(
          Errorf("FakeExponential: overflow in AddOverflow(output=%v, numeratorAccum=%v)", sum,
                 numeratorAccum));
    }
    output = sum;
    const auto [divisor, divOverflow] = MulOverflow(denominator, Int(i));
    if (divOverflow) {
      return std::unexpected(
          Errorf("FakeExponential: overflow in MulOverflow(denom=%v, i=%v)", denominator, i));
    }
    const auto [next, quotOverflow] = MulDivOverflow(numeratorAccum, numer, divisor);
    if (quotOverflow) {
      return std::unexpected(Errorf(
          "FakeExponential: overflow in MulDivOverflow(numeratorAccum=%v, numerator=%v, "
          "divisor=%v)",
          numeratorAccum, numer, divisor));
    }
    numeratorAccum = next;
  }
  return output / denominator;
}

Result<Int> GetBlobGasPrice(const chain::Config* config, std::uint64_t excessBlobGas) {
  std::uint64_t minPrice = chain::DefaultMinBlobGasPrice;
  std::uint64_t fraction = chain::DefaultBlobGasPriceUpdateFraction;
  if (config != nullptr) {
    // The two settings fall back separately: a config may override one and keep the default of the
    // other.
    if (config->MinBlobGasPrice) minPrice = *config->MinBlobGasPrice;
    if (config->BlobGasPriceUpdateFraction) fraction = *config->BlobGasPriceUpdateFraction;
  }
  return FakeExponential(Int(minPrice), Int(fraction), excessBlobGas);
}

}  // namespace ostrim::consensus::misc
