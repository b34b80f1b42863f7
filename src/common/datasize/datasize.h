#pragma once
// Byte sizes as operators write them in flags and environment switches ("64MB", "1GB", "12TB"),
// in powers of 1024.
//
// Grammar of the text form (letters of a unit in any case, blanks are spaces or tabs):
//   size   = [blanks] digits [blanks] [unit] [blanks]
//   digits = one or more of 0-9 (a whole number; no sign, no fraction)
//   unit   = B | K | KB | KiB | M | MB | MiB | G | GB | GiB | T | TB | TiB | P | PB | PiB
//            | E | EB | EiB
// Every unit is a power of 1024 (K = KB = KiB = 1024 bytes); no unit means bytes. The size must
// fit in 64 bits.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ostrim::common::datasize {

class ByteSize {
 public:
  constexpr ByteSize() = default;
  constexpr explicit ByteSize(std::uint64_t bytes) : bytes_(bytes) {}

  constexpr std::uint64_t Bytes() const { return bytes_; }

  // The number in the largest unit that divides the size exactly, then the unit without a blank:
  // "12TB", "1536KB", "7B"; "0B" for zero.
  std::string String() const;
  std::string MarshalText() const { return String(); }
  // Reads the text form above; the size is unchanged on error.
  Error UnmarshalText(std::string_view text);

  static std::string_view goTypeName() { return "datasize.ByteSize"; }
  friend constexpr auto operator<=>(const ByteSize&, const ByteSize&) = default;

 private:
  std::uint64_t bytes_ = 0;
};

inline constexpr ByteSize B{1};
inline constexpr ByteSize KB{1ULL << 10};
inline constexpr ByteSize MB{1ULL << 20};
inline constexpr ByteSize GB{1ULL << 30};
inline constexpr ByteSize TB{1ULL << 40};
inline constexpr ByteSize PB{1ULL << 50};
inline constexpr ByteSize EB{1ULL << 60};

// Reads the text form above. Errors name the text: `invalid byte size "12XB": unknown unit
// "XB"`, `invalid byte size "": no digits`, `invalid byte size "16EB": larger than 64 bits`.
Result<ByteSize> Parse(std::string_view text);

}  // namespace ostrim::common::datasize
