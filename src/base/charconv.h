#pragma once
// Floating-point text parsing with std::from_chars's contract. libc++ (used by the clang fuzzing
// builds) lacks the floating-point overloads, so there it falls back to strtod in the C locale,
// which this program never changes.

#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace ostrim {

template <class F>
std::from_chars_result parseFloatChars(const char* first, const char* last, F& value) {
#if defined(_LIBCPP_VERSION)
  const std::string text(first, last);
  char* end = nullptr;
  errno = 0;
  const long double v = std::strtold(text.c_str(), &end);
  std::from_chars_result res{first + (end - text.c_str()), std::errc()};
  if (end == text.c_str()) {
    res.ec = std::errc::invalid_argument;
  } else if (errno == ERANGE || v > static_cast<long double>(std::numeric_limits<F>::max()) ||
             v < -static_cast<long double>(std::numeric_limits<F>::max())) {
    res.ec = std::errc::result_out_of_range;
  } else {
    value = static_cast<F>(v);
  }
  return res;
#else
  return std::from_chars(first, last, value);
#endif
}

}  // namespace ostrim
