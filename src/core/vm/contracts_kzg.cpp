/*
 * Charges a flat price whatever the input and hands the input unchanged to the kzg library, whose
 * result or error is returned directly.
 */
#include "core/vm/contracts_kzg.h"

#include "crypto/kzg/kzg.h"

namespace ostrim::vm {

namespace {
constexpr std::uint64_t kPointEvaluationGas = 50000;
}

std::uint64_t pointEvaluation::RequiredGas(std::span<const std::uint8_t>) const {
  return kPointEvaluationGas;
}

Result<std::vector<std::uint8_t>> pointEvaluation::Run(std::span<const std::uint8_t> input) const {
  return kzg::PointEvaluationPrecompile(input);
}

}  // namespace ostrim::vm
