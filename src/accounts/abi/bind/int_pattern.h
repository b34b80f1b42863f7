#pragma once
// The integer type-name patterns the converters match ABI type texts against.

#include <re2/re2.h>

namespace ostrim::accounts::abi::bind {

// "(u)?int([0-9]*)": the optional u and the size.
const RE2& intPattern();
// "(u)?int([0-9]*)(\[[0-9]*\])?": as above plus an optional array suffix.
const RE2& intArrayPattern();

}  // namespace ostrim::accounts::abi::bind
