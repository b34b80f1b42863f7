/*
 * Compares optional fork points, testing presence first so that an absent one is never
 * dereferenced.
 */
#include "chain/fork.h"

namespace ostrim::chain {

bool isForked(const ForkValue& fork, std::uint64_t n) { return fork && fork->Uint64() <= n; }

bool numEqual(const ForkValue& a, const ForkValue& b) {
  if (!a || !b) return !a && !b;
  return a->Cmp(*b) == 0;
}

}  // namespace ostrim::chain
