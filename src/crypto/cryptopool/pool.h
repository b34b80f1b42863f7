#pragma once

#include "base/immortal.h"
#include "base/pool.h"

namespace ostrim::crypto::cryptopool {

using ostrim::Immortal;
using ostrim::Pool;
using ostrim::PoolHandle;

}  // namespace ostrim::crypto::cryptopool
