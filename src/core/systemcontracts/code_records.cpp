#include "core/systemcontracts/code_records.h"

namespace ostrim::core::systemcontracts {

namespace {

ChainCodes& storage() {
  static ChainCodes codes;
  return codes;
}

}  // namespace

const ChainCodes& ChainSystemContractCodes() { return storage(); }

ChainCodes& MutableChainSystemContractCodes() { return storage(); }

void init() { (void)storage(); }

}  // namespace ostrim::core::systemcontracts
