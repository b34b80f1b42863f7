/*
 * Keeps the table of lock-busy error numbers, built on first use.
 */
#include "common/datadir/lock.h"

namespace ostrim::common::datadir {

const std::unordered_map<unsigned, bool>& lockBusyErrnos() {
  static const std::unordered_map<unsigned, bool> m{{11, true}, {32, true}, {35, true}};
  return m;
}

}  // namespace ostrim::common::datadir
