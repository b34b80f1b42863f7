/*
 * Compiles each integer pattern once, on the first call, and returns the same object afterwards.
 */
#include "accounts/abi/bind/int_pattern.h"

namespace ostrim::accounts::abi::bind {

const RE2& intPattern() {
  static const RE2 re("(u)?int([0-9]*)");
  return re;
}

const RE2& intArrayPattern() {
  static const RE2 re(R"((u)?int([0-9]*)(\[[0-9]*\])?)");
  return re;
}

}  // namespace ostrim::accounts::abi::bind
