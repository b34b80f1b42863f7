/*
 * Turns the library's failure reports into fatal exits, reading a null message as empty text
 * because std::string cannot take null.
 */
#include "secp256k1/callbacks.h"

#include <string>

#include "base/fatal.h"

namespace ostrim::secp256k1 {

void illegalArgumentCallback(const char* msg, void* /*data*/) {
  fatal(std::string("illegal argument: ") + (msg ? msg : ""));
}

void internalErrorCallback(const char* msg, void* /*data*/) {
  fatal(std::string("internal error: ") + (msg ? msg : ""));
}

}  // namespace ostrim::secp256k1
