/*
 * Gives the codec a short name for the base pool handle.
 */
#pragma once

#include "base/pool.h"

namespace ostrim::rlp {

template <class T>
using Pooled = ostrim::PoolHandle<T>;

}  // namespace ostrim::rlp
