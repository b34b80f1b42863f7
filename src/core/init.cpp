/*
 * Runs core's start-up steps once per process; SetFiller merely stores the function, so contract
 * code is hashed on first read.
 */
#include "core/init.h"

#include <mutex>

#include "core/dev_signer.h"
#include "core/metrics.h"
#include "core/system_contracts.h"
#include "core/systemcontracts/code_records.h"

namespace ostrim::core {

void init() {
  static std::once_flag once;
  std::call_once(once, [] {
    initMetrics();
    initDevSigner();
    systemcontracts::init();
    systemcontracts::SetFiller(fillSystemContractCodes);
  });
}

}  // namespace ostrim::core
