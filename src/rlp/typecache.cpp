/*
 * Keeps one mutex in a function-local static, constructed by the first call.
 */
#include "rlp/typecache.h"

namespace ostrim::rlp::detail {

std::mutex& typeCacheLock() {
  static std::mutex mu;
  return mu;
}

}  // namespace ostrim::rlp::detail
