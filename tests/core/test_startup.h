#pragma once
// The start-up steps the genesis package reads, in the program's order.

#include "common/hexutil/hex.h"
#include "common/hexutility/init.h"
#include "common/init.h"
#include "common/math/constants.h"
#include "core/init.h"
#include "crypto/curve_order.h"
#include "metrics/metrics.h"
#include "params/init.h"
#include "rlp/init.h"
#include "secp256k1/context.h"
#include "types/constants.h"

namespace ostrim::core::testing {

// Everything core::init needs, without core::init itself.
inline void startDependencies() {
  metrics::init();
  hexutility::init();
  hexutil::init();
  math::init();
  common::init();
  crypto::init();
  secp256k1::init();
  rlp::init();
  types::init();
  params::init();
}

inline void startAll() {
  startDependencies();
  core::init();
}

}  // namespace ostrim::core::testing
