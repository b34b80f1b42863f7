/*
 * Calls three error accessors and discards the results, forcing their construction early.
 */
#include "common/hexutility/init.h"

#include "common/hexutility/errors.h"

namespace ostrim::hexutility {

void init() {
  (void)ErrHexSyntax();
  (void)ErrHexMissingPrefix();
  (void)ErrHexOddLength();
}

}  // namespace ostrim::hexutility
