/*
 * Both values are function-local statics, computed on first call and then shared by later ones.
 */
#include "recsplit/recsplit.h"

#include <cmath>

namespace ostrim::recsplit {

const Error& ErrDuplicateKey() {
  static const Error e = NewError("duplicate key");
  return e;
}

double negLogGoldenRatio() {
  static const double v = -std::log(1.618033988749895);
  return v;
}

}  // namespace ostrim::recsplit
