/*
 * Supplies the deterministic block hashes and the balance hooks with which tests run the EVM.
 */
#include "block_context.h"

#include <string>

#include "crypto/keccak.h"

namespace ostrim::vm::testing {

common::Hash TestBlockHash(std::uint64_t number) {
  // Block 12 hashes the two characters "12", not the integer's bytes.
  const std::string decimal = std::to_string(number);
  return crypto::Keccak256Hash(
      std::span(reinterpret_cast<const std::uint8_t*>(decimal.data()), decimal.size()));
}

evmtypes::BlockContext TestBlockContext() {
  evmtypes::BlockContext block;
  block.CanTransfer = [](evmtypes::IntraBlockState& s, const common::Address& a,
                         const u256::Int& amount) { return s.GetBalance(a) >= amount; };
  block.Transfer = [](evmtypes::IntraBlockState& s, const common::Address& from,
                      const common::Address& to, const u256::Int& amount, bool) {
    // The balance is not tested here, so CanTransfer has to be asked first.
    s.SubBalance(from, amount);
    s.AddBalance(to, amount);
  };
  block.GetHash = TestBlockHash;
  return block;
}

}  // namespace ostrim::vm::testing
