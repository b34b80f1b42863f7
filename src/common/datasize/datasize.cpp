/*
 * Converts byte sizes between 64-bit counts and operator text such as "64MB". Parse splits the
 * text into a number and a unit, looks the unit up as a shift and scales the number by it;
 * UnmarshalText wraps Parse. String goes the other way over the same unit table, so its text reads
 * back as the same size.
 */
#include "common/datasize/datasize.h"

#include <array>

#include "base/format.h"

namespace ostrim::common::datasize {
namespace {

struct Unit {
  std::string_view name;
  unsigned shift;
};

// Largest first, so String finds the largest exact unit.
constexpr std::array<Unit, 7> kUnits{{
    {"EB", 60}, {"PB", 50}, {"TB", 40}, {"GB", 30}, {"MB", 20}, {"KB", 10}, {"B", 0}}};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The shift of a unit text, or -1 when it names none.
int unitShift(std::string_view unit) {
  if (unit.empty()) return 0;
  for (const Unit& u : kUnits) {
    if (equalFold(unit, u.name)) return static_cast<int>(u.shift);
    // "B" has no one-letter or "iB" variant to try; without this line "BiB" would be taken as
    // bytes.
    if (u.shift == 0) continue;
    const std::string_view letter = u.name.substr(0, 1);
    if (equalFold(unit, letter)) return static_cast<int>(u.shift);
    if (unit.size() == 3 && equalFold(unit.substr(0, 1), letter) && lower(unit[1]) == 'i' &&
        lower(unit[2]) == 'b') {
      return static_cast<int>(u.shift);
    }
  }
  return -1;
}

Error invalid(std::string_view text, std::string_view why) {
  return NewError(Sprintf("invalid byte size %q: %s", text, why));
}

}  // namespace

std::string ByteSize::String() const {
  // Zero is divisible by every unit, so the loop below would answer "0EB".
  if (bytes_ == 0) return "0B";
  for (const Unit& u : kUnits) {
    const std::uint64_t size = 1ULL << u.shift;
    // 1572864 bytes is 1.5 MB, which leaves a remainder, so the loop moves on to KB and gives
    // "1536KB".
    if (bytes_ % size == 0) return std::to_string(bytes_ / size) + std::string(u.name);
  }
  return std::to_string(bytes_) + "B";  // unreachable: every size is a whole number of bytes
}

Error ByteSize::UnmarshalText(std::string_view text) {
  Result<ByteSize> v = Parse(text);
  if (!v) return v.error();
  *this = *v;
  return {};
}

Result<ByteSize> Parse(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  const std::size_t digitsStart = i;
  std::uint64_t number = 0;
  bool overflow = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    // Tested before multiplying, since the product could wrap. With 1844674407370955161 read so
    // far, a next digit of 5 just reaches UINT64_MAX, while 6 sets overflow. The remaining digits
    // are still consumed so that the unit can be found, and an unknown unit is reported ahead of
    // the overflow.
    if (number > (UINT64_MAX - digit) / 10) overflow = true;
    else number = number * 10 + digit;
    ++i;
  }
  if (i == digitsStart) return std::unexpected(invalid(text, "no digits"));
  while (i < text.size() && isBlank(text[i])) ++i;
  std::size_t end = text.size();
  while (end > i && isBlank(text[end - 1])) --end;
  const std::string_view unit = text.substr(i, end - i);
  const int shift = unitShift(unit);
  if (shift < 0) return std::unexpected(invalid(text, Sprintf("unknown unit %q", unit)));
  // The shift would silently drop high bits, so the range is checked first: UINT64_MAX >> 60 is
  // 15, so "15EB" passes and "16EB" fails.
  if (overflow || (shift > 0 && number > (UINT64_MAX >> shift))) {
    return std::unexpected(invalid(text, "larger than 64 bits"));
  }
  return ByteSize(number << shift);
}

}  // namespace ostrim::common::datasize
