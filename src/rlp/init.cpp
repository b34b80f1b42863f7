/*
 * Calls accessors for their first-use construction alone; the results are dropped.
 */
#include "rlp/init.h"

#include "rlp/errors.h"
#include "rlp/pools.h"

namespace ostrim::rlp {

void init() {
  ErrRlpBase();
  ErrRlpParse();
  ErrRlpDecode();
  encBufferPool();
  decodeStreamPool();
}

}  // namespace ostrim::rlp
