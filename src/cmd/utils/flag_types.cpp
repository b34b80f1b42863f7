/*
 * Builds command-line flags that carry their default as text and, except for byte sizes, as a
 * typed value too. Each maker turns its value into text and picks a check, and a shared helper
 * assembles the framework's string flag from them. A check only accepts or refuses a text: the
 * number it parses is thrown away, so the typed value beside the flag is not touched by it.
 */
#include "cmd/utils/flag_types.h"

#include <charconv>
#include <cmath>

#include "base/charconv.h"
#include "base/format.h"
#include "cmd/utils/duration.h"

namespace ostrim::cmd::utils {
namespace {

const Error& errParse() {
  static const Error err = NewError("parse error");
  return err;
}

const Error& errRange() {
  static const Error err = NewError("value out of range");
  return err;
}

template <class N>
Error checkInteger(std::string_view text) {
  N v{};
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  // The end test comes before the range test, so "99999999999999999999x" is a parse error while
  // the same digits alone are out of range. A leading "+" is refused, as is "-" for the unsigned
  // type.
  if (text.empty() || p != text.data() + text.size()) return errParse();
  if (ec == std::errc::result_out_of_range) return errRange();
  if (ec != std::errc()) return errParse();
  return {};
}

Error checkFloat(std::string_view text) {
  double v = 0;
  const auto [p, ec] = parseFloatChars(text.data(), text.data() + text.size(), v);
  if (text.empty() || p != text.data() + text.size()) return errParse();
  if (ec == std::errc::result_out_of_range) return errRange();
  if (ec != std::errc() || std::isnan(v)) return errParse();
  return {};
}

Error checkBig(std::string_view text) {
  // "0x1f" is read as "1f" in base 16. "0x" alone is too short and goes to base 10 whole, as does
  // a text with a sign before the prefix.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (!math::BigInt::FromString(hex ? text.substr(2) : text, hex ? 16 : 10)) return errParse();
  return {};
}

// check is a plain function pointer, so a lambda passed here must capture nothing.
cli::StringFlag stringFlag(std::string name, std::string usage, std::string value,
                           Error (*check)(std::string_view)) {
  return cli::StringFlag{.name = std::move(name),
                         .aliases = {},
                         .usage = std::move(usage),
                         .value = std::move(value),
                         .hidden = false,
                         .validate = check};
}

}  // namespace

Uint64Flag makeUint64Flag(std::string name, std::string usage, std::uint64_t value) {
  return {stringFlag(std::move(name), std::move(usage), std::to_string(value),
                     checkInteger<std::uint64_t>),
          value};
}

IntFlag makeIntFlag(std::string name, std::string usage, std::int64_t value) {
  return {stringFlag(std::move(name), std::move(usage), std::to_string(value),
                     checkInteger<std::int64_t>),
          value};
}

Float64Flag makeFloat64Flag(std::string name, std::string usage, double value) {
  return {stringFlag(std::move(name), std::move(usage), Sprintf("%v", value), checkFloat), value};
}

DurationFlag makeDurationFlag(std::string name, std::string usage,
                              std::chrono::nanoseconds value) {
  // parseDuration accepts what durationString writes, so the default text satisfies its own check.
  return {stringFlag(std::move(name), std::move(usage), durationString(value),
                     [](std::string_view text) { return ErrorOf(parseDuration(text)); }),
          value};
}

BigFlag makeBigFlag(std::string name, std::string usage,
                    std::shared_ptr<const math::BigInt> value) {
  // The text is made here, before value is moved from.
  std::string text = value ? value->String() : std::string();
  return {stringFlag(std::move(name), std::move(usage), std::move(text), checkBig),
          std::move(value)};
}

cli::StringFlag makeByteSizeFlag(std::string name, std::string usage,
                                 common::datasize::ByteSize value) {
  return stringFlag(std::move(name), std::move(usage), value.String(), [](std::string_view text) {
    return ErrorOf(common::datasize::Parse(text));
  });
}

}  // namespace ostrim::cmd::utils
