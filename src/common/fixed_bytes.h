#pragma once
// The shared shape of the fixed-size byte types (Address, Hash, Bytes4 ...): N bytes held by
// value, byte 0 first in every text form, with the text, JSON, display and database forms they
// all have. Each type derives from FixedBytes<Self, N> and names itself with
//   static constexpr std::string_view kTextName;   // in text-decoding errors
//   static constexpr std::string_view kJsonName;   // in JSON errors
//   static constexpr std::string_view kBadVerbWord; // "address" or "hash" in "%!o(hash=...)"

#include <array>
#include <compare>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/error.h"

namespace ostrim {
class FmtState;
}

namespace ostrim::common {

// What a database column may hand to Scan (Go's driver.Value kinds).
using ScanSource =
    std::variant<std::nullptr_t, std::int64_t, double, bool, std::vector<std::uint8_t>, std::string>;

// The Go type name of the source's kind, as "%T" prints it.
std::string_view scanSourceTypeName(const ScanSource& src);

namespace fixed_detail {

// "0x" and two lower-case digits per byte, in one buffer of exact size.
std::string hexText(std::span<const std::uint8_t> b);
// "%x…%x" of the first and the last three bytes.
std::string terminalText(std::span<const std::uint8_t> b);
Error unmarshalText(std::string_view typeName, std::string_view text, std::span<std::uint8_t> out);
Error unmarshalJSON(std::string_view typeName, std::string_view input, std::span<std::uint8_t> out);
// Scan of a byte vector of exactly out.size() bytes.
Error scan(std::string_view typeName, const ScanSource& src, std::span<std::uint8_t> out);
// The verbs of the fixed-size types; display is the text of 'v', 's' and 'q'.
void format(FmtState& s, std::span<const std::uint8_t> b, const std::string& display,
            std::string_view badVerbWord);

// Byte-wise order, written out because libc++ 16 gives std::array no operator<=>: a defaulted
// comparison over one would be deleted there, and address-keyed maps would not build.
template <std::size_t N>
constexpr std::strong_ordering compareBytes(const std::array<std::uint8_t, N>& a,
                                            const std::array<std::uint8_t, N>& b) {
  if (!std::is_constant_evaluated()) return std::memcmp(a.data(), b.data(), N) <=> 0;
  for (std::size_t i = 0; i < N; ++i) {
    if (a[i] != b[i]) return a[i] <=> b[i];
  }
  return std::strong_ordering::equal;
}

}  // namespace fixed_detail

template <class Derived, std::size_t N>
class FixedBytes {
 public:
  static constexpr std::size_t kLength = N;

  constexpr FixedBytes() = default;
  constexpr explicit FixedBytes(const std::array<std::uint8_t, N>& b) : bytes_(b) {}

  constexpr std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  constexpr const std::uint8_t& operator[](std::size_t i) const { return bytes_[i]; }
  constexpr std::uint8_t* data() { return bytes_.data(); }
  constexpr const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return N; }
  constexpr auto begin() { return bytes_.begin(); }
  constexpr auto end() { return bytes_.end(); }
  constexpr auto begin() const { return bytes_.begin(); }
  constexpr auto end() const { return bytes_.end(); }
  constexpr const std::array<std::uint8_t, N>& array() const { return bytes_; }
  constexpr std::span<const std::uint8_t, N> span() const { return bytes_; }
  constexpr bool IsZero() const {
    for (const std::uint8_t b : bytes_) {
      if (b) return false;
    }
    return true;
  }

  // "0x" and 2N lower-case digits (Address shows its checksum form instead).
  std::string Hex() const { return fixed_detail::hexText(bytes_); }
  std::string String() const { return static_cast<const Derived&>(*this).Hex(); }
  // A short form for terminals: all 8 digits for 4 bytes, else "abcdef…abcdef".
  std::string TerminalString() const {
    if constexpr (N <= 6) return Hex().substr(2);
    else return fixed_detail::terminalText(bytes_);
  }

  // "0x" and 2N lower-case digits; never the checksum form.
  std::string MarshalText() const { return fixed_detail::hexText(bytes_); }
  // Strict: "0x"/"0X" and exactly 2N digits of either case; unchanged on error.
  Error UnmarshalText(std::string_view text) {
    return fixed_detail::unmarshalText(Derived::kTextName, text, bytes_);
  }
  // The raw bytes of a JSON value: a string holding what UnmarshalText takes.
  Error UnmarshalJSON(std::string_view input) {
    return fixed_detail::unmarshalJSON(Derived::kJsonName, input, bytes_);
  }

  // Right-aligned copy of b (its last N bytes when longer); shorter input leaves the leading
  // bytes as they were.
  constexpr void SetBytes(std::span<const std::uint8_t> b) {
    if (b.size() > N) b = b.subspan(b.size() - N);
    for (std::size_t i = 0; i < b.size(); ++i) bytes_[N - b.size() + i] = b[i];
  }

  // The database column value: a copy of the bytes.
  std::vector<std::uint8_t> Value() const { return {bytes_.begin(), bytes_.end()}; }

  // A random value for property tests: bytes m+1..N-1 fresh, bytes 0..m kept, m uniform in
  // [0, N). The size hint is not used.
  template <class Rng>
  Derived Generate(Rng& rng, int /*sizeHint*/) const {
    Derived out = static_cast<const Derived&>(*this);
    const std::size_t m = std::uniform_int_distribution<std::size_t>(0, N - 1)(rng);
    for (std::size_t i = N - 1; i > m; --i) {
      out[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(rng()));
    }
    return out;
  }

  friend constexpr bool operator==(const FixedBytes&, const FixedBytes&) = default;
  friend constexpr std::strong_ordering operator<=>(const FixedBytes& a, const FixedBytes& b) {
    return fixed_detail::compareBytes(a.bytes_, b.bytes_);
  }

 protected:
  std::array<std::uint8_t, N> bytes_{};
};

template <class T>
concept FixedBytesType = std::derived_from<T, FixedBytes<T, T::kLength>>;

// 'x' digits ("0x" with '#'), 'X' upper case, 'v' 's' the String form, 'q' quoted, 'd' the byte
// values; other verbs "%!c(hash=...)". Widths and flags other than '#' are ignored.
template <FixedBytesType T>
void goFormat(FmtState& s, const T& v) {
  fixed_detail::format(s, v.span(), v.String(), T::kBadVerbWord);
}

// Hash of the bytes for unordered containers.
struct FixedBytesHasher {
  template <FixedBytesType T>
  std::size_t operator()(const T& v) const {
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(v.data()), T::kLength));
  }
};

}  // namespace ostrim::common
