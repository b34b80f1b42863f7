/*
 * Wraps the RLP parse error once, on first use, and shares it.
 */
#include "types/errors.h"

#include "base/format.h"
#include "rlp/errors.h"

namespace ostrim::types {

const Error& ErrTransactionParse() {
  static const Error e = Errorf("%w transaction", rlp::ErrRlpParse());
  return e;
}

}  // namespace ostrim::types
