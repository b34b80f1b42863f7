/*
 * Touches BigInt0 for its side effect, then runs initHasherPool.
 */
#include "common/init.h"

#include "common/big.h"

namespace ostrim::common {

void init() {
  (void)BigInt0();
  initHasherPool();
}

}  // namespace ostrim::common
