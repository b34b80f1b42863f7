/*
 * Turns the text of DECOMPRESS_CONDENSITY into a process-wide bit width. init() passes the
 * environment's text to condensityFromEnv(), which parses it with Atoi() and checks the range; an
 * accepted value replaces the 9 in the atomic that condensityBits() reads. Until init() has stored
 * a value, readers see 9.
 */
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <mutex>

#include "base/fatal.h"
#include "base/format.h"
#include "seg/seg.h"

namespace ostrim::seg {
namespace {

std::atomic<int> gCondensityBits{9};

// Go's strconv.Atoi on a 64-bit platform, with its error texts.
Result<long long> Atoi(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  const auto fail = [&](std::string_view why) {
    return std::unexpected(NewError(Sprintf("strconv.Atoi: parsing %q: %s", text, why)));
  };
  if (digits.empty()) return fail("invalid syntax");
  unsigned long long magnitude = 0;
  // Checked up front because from_chars stops at the first non-digit without an error: "8x" would
  // parse as 8. It also lets a syntax error win over a range error in long mixed text.
  for (const char c : digits) {
    if (c < '0' || c > '9') return fail("invalid syntax");
  }
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // The negative side reaches one further: 2^63 is accepted after a minus sign and refused without
  // one.
  const unsigned long long limit = negative ? (1ULL << 63) : (1ULL << 63) - 1;
  if (ec == std::errc::result_out_of_range || magnitude > limit) return fail("value out of range");
  (void)end;
  // 2^63 does not fit a long long, so it cannot be cast and then negated like smaller magnitudes.
  if (negative) return magnitude == (1ULL << 63) ? std::numeric_limits<long long>::min()
                                                 : -static_cast<long long>(magnitude);
  return static_cast<long long>(magnitude);
}

}  // namespace

Result<std::optional<int>> condensityFromEnv(const char* raw) {
  if (raw == nullptr || *raw == '\0') return std::optional<int>();
  const Result<long long> v = Atoi(raw);
  if (!v) return std::unexpected(v.error());
  if (*v < 3 || *v > 9) {
    return std::unexpected(
        NewError("DECOMPRESS_CONDENSITY: only numbers in range 3-9 are acceptable "));
  }
  return std::optional<int>(static_cast<int>(*v));
}

int condensityBits() { return gCondensityBits.load(std::memory_order_relaxed); }

void init() {
  static std::once_flag once;
  std::call_once(once, [] {
    (void)bitWidthMultiples();
    const Result<std::optional<int>> bits = condensityFromEnv(std::getenv("DECOMPRESS_CONDENSITY"));
    if (!bits) fatal(bits.error().message());
    if (!*bits) return;
    gCondensityBits.store(**bits, std::memory_order_relaxed);
    Printf("set DECOMPRESS_CONDENSITY to %d\n", **bits);
  });
}

}  // namespace ostrim::seg
