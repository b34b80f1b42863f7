/*
 * Converts between signed 64-bit nanosecond counts and text such as "1h30m0s". Both directions
 * work on an unsigned magnitude and handle the sign apart, so that the most negative count is
 * covered too. The writer splits the magnitude into units and leaves decimal places to a helper;
 * the parser adds up number-and-unit pairs and refuses a sum that would not fit. What the writer
 * produces, the parser reads back to the same count.
 */
#include "cmd/utils/duration.h"

#include <array>
#include <cstdint>
#include <limits>

#include "base/format.h"

namespace ostrim::cmd::utils {
namespace {

// Writes v / 10^prec with the fraction's trailing zeros (and a bare point) removed.
std::string fixed(std::uint64_t v, int prec) {
  std::uint64_t scale = 1;
  for (int i = 0; i < prec; ++i) scale *= 10;
  std::string out = std::to_string(v / scale);
  std::uint64_t frac = v % scale;
  if (frac == 0) return out;
  // Filling from the right keeps the fraction's leading zeros: v = 1050 with prec = 3 leaves 50,
  // which becomes "050" and, once trimmed, "1.05".
  std::string digits(static_cast<std::size_t>(prec), '0');
  for (int i = prec - 1; i >= 0; --i) {
    digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + frac % 10);
    frac /= 10;
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return out + "." + digits;
}

struct UnitScale {
  std::string_view name;
  std::uint64_t ns;
};

// The parser compares names byte for byte, so each way of writing the micro sign needs its own
// entry. No scale may be 0, which the parser takes to mean "not found".
constexpr std::array<UnitScale, 8> kUnits{{{"ns", 1},
                                            {"us", 1'000},
                                            {"\xC2\xB5s", 1'000},  // U+00B5 micro sign
                                            {"\xCE\xBCs", 1'000},  // U+03BC Greek mu
                                            {"ms", 1'000'000},
                                            {"s", 1'000'000'000},
                                            {"m", 60'000'000'000},
                                            {"h", 3'600'000'000'000}}};

}  // namespace

std::string durationString(std::chrono::nanoseconds d) {
  const std::int64_t n = d.count();
  if (n == 0) return "0s";
  const bool neg = n < 0;
  // The magnitude of the most negative value still fits in 64 unsigned bits.
  const std::uint64_t u = neg ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::string out;
  if (u < 1'000'000'000) {
    if (u < 1'000) out = std::to_string(u) + "ns";
    else if (u < 1'000'000) out = fixed(u, 3) + "\xC2\xB5s";
    else out = fixed(u, 6) + "ms";
  } else {
    const std::uint64_t hours = u / 3'600'000'000'000;
    const std::uint64_t rest = u % 3'600'000'000'000;
    const std::uint64_t minutes = rest / 60'000'000'000;
    const std::uint64_t secondsNs = rest % 60'000'000'000;
    if (hours > 0) out += std::to_string(hours) + "h";
    // Once hours are written, minutes follow even when zero: 3605 seconds give "1h0m5s".
    if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
    out += fixed(secondsNs, 9) + "s";
  }
  return neg ? "-" + out : out;
}

Result<std::chrono::nanoseconds> parseDuration(std::string_view text) {
  const std::string_view orig = text;
  auto invalid = [&] {
    return std::unexpected(NewError("time: invalid duration " + Quote(orig)));
  };
  bool neg = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    neg = text.front() == '-';
    text.remove_prefix(1);
  }
  // Only here may a number go without a unit. "-0" passes too, but "00" goes on and fails for its
  // missing unit.
  if (text == "0") return std::chrono::nanoseconds(0);
  if (text.empty()) return invalid();
  // Whole nanoseconds plus a fraction, each kept below 2^63 (plus one for the negative end).
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) +
                              (neg ? 1 : 0);
  std::uint64_t total = 0;
  while (!text.empty()) {
    std::uint64_t whole = 0;
    bool wholeOverflow = false;
    std::size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      const auto digit = static_cast<std::uint64_t>(text[i] - '0');
      // Tested before multiplying, so whole never passes limit; the flag lets the loop step over
      // the remaining digits.
      if (whole > (limit - digit) / 10) wholeOverflow = true;
      else whole = whole * 10 + digit;
      ++i;
    }
    const bool hadWhole = i > 0;
    std::uint64_t frac = 0;
    std::uint64_t fracScale = 1;
    bool hadFrac = false;
    if (i < text.size() && text[i] == '.') {
      ++i;
      const std::size_t start = i;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // At most eighteen digits are kept, so frac stays below 10^18 and cannot overflow; later
        // digits are skipped.
        if (fracScale < 1'000'000'000'000'000'000ULL) {
          frac = frac * 10 + static_cast<std::uint64_t>(text[i] - '0');
          fracScale *= 10;
        }
        ++i;
      }
      hadFrac = i > start;
    }
    if (!hadWhole && !hadFrac) return invalid();
    if (wholeOverflow) return invalid();
    std::size_t u = i;
    while (u < text.size() && text[u] != '.' && (text[u] < '0' || text[u] > '9')) ++u;
    // In "1h30m" the first unit ends at the 3, leaving "30m" for the next round. A sign further
    // in, as in "1h-30m", makes the unit "h-", which is unknown.
    const std::string_view unit = text.substr(i, u - i);
    if (unit.empty()) {
      return std::unexpected(NewError("time: missing unit in duration " + Quote(orig)));
    }
    std::uint64_t scale = 0;
    for (const UnitScale& s : kUnits) {
      if (s.name == unit) scale = s.ns;
    }
    if (scale == 0) {
      return std::unexpected(
          NewError("time: unknown unit " + Quote(unit) + " in duration " + Quote(orig)));
    }
    // For hours limit / scale is 2562047, so "2562048h" is refused before the product is formed.
    if (whole > limit / scale) return invalid();
    std::uint64_t v = whole * scale;
    // For "1.5h" this adds 5 * (3.6e12 / 10) = 1.8e12 ns.
    if (frac > 0) {
      // frac/fracScale of a unit, truncated to whole nanoseconds.
      const long double part = static_cast<long double>(frac) *
                               (static_cast<long double>(scale) / static_cast<long double>(fracScale));
      v += static_cast<std::uint64_t>(part);
      if (v > limit) return invalid();
    }
    // total never exceeds limit, so the subtraction cannot wrap.
    if (v > limit - total) return invalid();
    total += v;
    text.remove_prefix(u);
  }
  // Negating as unsigned lets a total of 2^63 become the smallest int64 value without signed
  // overflow.
  if (neg) return std::chrono::nanoseconds(static_cast<std::int64_t>(0 - total));
  return std::chrono::nanoseconds(static_cast<std::int64_t>(total));
}

}  // namespace ostrim::cmd::utils
