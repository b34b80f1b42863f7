/*
 * Settles on one table of field operations at the first call.
 */
#include "crypto/bn256/engine.h"

namespace ostrim::crypto::bn256 {

const Form& activeForm() {
  static const Form& chosen = adxForm() != nullptr ? *adxForm() : portableForm();
  return chosen;
}

}  // namespace ostrim::crypto::bn256
