/*
 * Checks that the point evaluation contract has a flat price for any input length, that running it
 * passes on the package's length error, and that it returns the expected output for a valid proof.
 */
#include "core/vm/contracts_kzg.h"

#include <gtest/gtest.h>

#include "core/vm/errors.h"
#include "crypto/kzg/kzg.h"
#include "vectors.h"

namespace ostrim::vm {
namespace {

using testing::Bytes;
using testing::hex;

// The contract is the package's evaluation at a fixed price; the package's own tests cover it.
TEST(PointEvaluationContract, PriceAndDelegation) {
  const pointEvaluation contract;
  for (std::size_t n : {0, 191, 192, 193}) EXPECT_EQ(contract.RequiredGas(Bytes(n)), 50000u);
  // The supply is exactly the price, so the length error comes from the run and nothing is left.
  // One unit less ends in out of gas instead.
  auto run = RunPrecompiledContract(contract, Bytes(191), 50000);
  EXPECT_EQ(run.err, kzg::ErrInvalidInputLength());
  EXPECT_EQ(run.gasLeft, 0u);
  EXPECT_EQ(RunPrecompiledContract(contract, Bytes(192), 49999).err, ErrOutOfGas());

  auto file = testing::readVectors("precompiles/kzg/verify_kzg_proof.json");
  ASSERT_TRUE(file) << "vectors/precompiles/kzg missing";
  for (const auto& c : (*file)["cases"]) {
    // One proof that verifies is enough to show the delegation.
    if (c["output"] != true) continue;
    auto out = contract.Run(hex(c["precompile_input"].get<std::string>()));
    ASSERT_TRUE(out.has_value()) << out.error().message();
    EXPECT_EQ(*out, hex(c["precompile_expected_output"].get<std::string>()));
    break;
  }
}

}  // namespace
}  // namespace ostrim::vm
