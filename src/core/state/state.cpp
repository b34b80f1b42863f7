/*
 * Keeps the package's constants and its transaction counter in one function-local static, filled
 * once by init. The accessors reach it through ready, which runs init first, so none of them
 * returns an unfilled value.
 */
#include "core/state/state.h"

#include <mutex>

#include "crypto/keccak.h"
#include "metrics/metrics.h"

namespace ostrim::core::state {

namespace {

struct Values {
  common::Address systemAccountAddress;
  common::Address ripemdPrecompileAddress;
  std::shared_ptr<metrics::Counter> execTxsDoneCounter;
  std::vector<std::uint8_t> emptyCodeKeccak;
  common::Hash emptyCodeKeccakHash;
};

// Gives the storage without filling it. init must use this and not ready, which would re-enter the
// running call_once.
Values& values() {
  static Values v;
  return v;
}

// The first read of any value fills them all, counter included, so even reading an address needs
// metrics::init beforehand.
const Values& ready() {
  init();
  return values();
}

}  // namespace

void init() {
  static std::once_flag once;
  std::call_once(once, [] {
    Values& v = values();
    v.systemAccountAddress = common::HexToAddress("0xfffffffffffffffffffffffffffffffffffffffe");
    v.ripemdPrecompileAddress = common::HexToAddress("0000000000000000000000000000000000000003");
    v.execTxsDoneCounter = metrics::NewCounter("exec_txs_done");
    v.emptyCodeKeccak = crypto::Keccak256(std::span<const std::uint8_t>());
    v.emptyCodeKeccakHash = common::BytesToHash(v.emptyCodeKeccak);
  });
}

const common::Address& systemAccountAddress() { return ready().systemAccountAddress; }
const common::Address& ripemdPrecompileAddress() { return ready().ripemdPrecompileAddress; }
const std::shared_ptr<metrics::Counter>& execTxsDoneCounter() { return ready().execTxsDoneCounter; }
const std::vector<std::uint8_t>& emptyCodeKeccak() { return ready().emptyCodeKeccak; }
const common::Hash& emptyCodeKeccakHash() { return ready().emptyCodeKeccakHash; }

}  // namespace ostrim::core::state
