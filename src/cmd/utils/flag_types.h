#pragma once
// The node's typed flags. The command-line framework reads every value as text, so each typed flag
// is a framework string flag (its default written as text, and a check of what the user gives)
// together with the default as a value of its type.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cli/flag.h"
#include "common/datasize/datasize.h"
#include "common/math/bigint.h"

namespace ostrim::cmd::utils {

template <class T>
struct TypedFlag {
  cli::StringFlag flag;
  T value{};

  const std::string& name() const { return flag.name; }
  const std::string& usage() const { return flag.usage; }
};

using Uint64Flag = TypedFlag<std::uint64_t>;
using IntFlag = TypedFlag<std::int64_t>;
using Float64Flag = TypedFlag<double>;
using DurationFlag = TypedFlag<std::chrono::nanoseconds>;
// Shares the big integer it was given; null is no default.
using BigFlag = TypedFlag<std::shared_ptr<const math::BigInt>>;

// Each sets the default text (decimal numbers, Go's %v of a float, durationString, the decimal
// digits of a big integer or "" for none) and a check: decimal digits in range for the integer
// flags ("parse error", "value out of range"), a decimal number for floats, parseDuration's rules
// for durations, decimal digits or "0x" and hex digits for big integers.
Uint64Flag makeUint64Flag(std::string name, std::string usage, std::uint64_t value);
IntFlag makeIntFlag(std::string name, std::string usage, std::int64_t value);
Float64Flag makeFloat64Flag(std::string name, std::string usage, double value);
DurationFlag makeDurationFlag(std::string name, std::string usage, std::chrono::nanoseconds value);
BigFlag makeBigFlag(std::string name, std::string usage,
                    std::shared_ptr<const math::BigInt> value);
// A string flag whose value is a byte size (common/datasize grammar).
cli::StringFlag makeByteSizeFlag(std::string name, std::string usage,
                                 common::datasize::ByteSize value);

}  // namespace ostrim::cmd::utils
