#include "core/alloc_code_scan.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "base/fatal.h"
#include "common/hasher.h"
#include "common/hexutility/hex.h"

namespace ostrim::core {

namespace {

// Hex digit values by byte, 0xff for anything else: one lookup per character on the code blobs.
constexpr std::array<std::uint8_t, 256> kHexValue = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(0xff);
  for (int c = 0; c < 256; ++c) {
    if (const int v = hexutility::hexDigitValue(static_cast<char>(c)); v >= 0) {
      t[c] = static_cast<std::uint8_t>(v);
    }
  }
  return t;
}();

std::uint8_t hexValue(char c) { return kHexValue[static_cast<unsigned char>(c)]; }
bool isHexDigit(char c) { return hexValue(c) != 0xff; }
bool isLowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

bool allOf(std::string_view s, bool (*pred)(char)) { return std::all_of(s.begin(), s.end(), pred); }

// "0x" and an even number of hex digits: a byte string.
bool isHexBytes(std::string_view v) {
  return v.size() % 2 == 0 && v.starts_with("0x") && allOf(v.substr(2), isHexDigit);
}

// "0x" and 1 to maxHex lower-case digits, or 1 to maxDecimal decimal digits: a quantity that
// surely fits its type.
bool isQuantity(std::string_view v, std::size_t maxHex, std::size_t maxDecimal) {
  if (v.starts_with("0x")) {
    const std::string_view digits = v.substr(2);
    return !digits.empty() && digits.size() <= maxHex && allOf(digits, isLowerHexDigit);
  }
  return !v.empty() && v.size() <= maxDecimal && allOf(v, isDecimalDigit);
}

// A storage key or value: "0x" and an even number of at most 64 hex digits.
bool isStorageWord(std::string_view v) { return isHexBytes(v) && v.size() <= 66; }

class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  void space() {
    while (p_ < s_.size() && std::string_view(" \t\n\r").find(s_[p_]) != std::string_view::npos) {
      ++p_;
    }
  }
  bool eat(char c) {
    space();
    if (p_ < s_.size() && s_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  bool atEnd() {
    space();
    return p_ == s_.size();
  }
  // A string's raw content, up to the next quote. Every content is checked afterwards against a
  // form (hex, decimal, a known key) that has no escapes or control characters.
  std::optional<std::string_view> string() {
    if (!eat('"')) return std::nullopt;
    const std::size_t end = s_.find('"', p_);
    if (end == s_.npos) return std::nullopt;
    const std::string_view content = s_.substr(p_, end - p_);
    p_ = end + 1;
    return content;
  }

 private:
  std::string_view s_;
  std::size_t p_ = 0;
};

// Members of an object, called as f(key) with the scanner before the value; false stops.
template <class F>
bool members(Scanner& in, F&& f) {
  if (!in.eat('{')) return false;
  if (in.eat('}')) return true;
  do {
    const std::optional<std::string_view> key = in.string();
    if (!key || !in.eat(':') || !f(*key)) return false;
  } while (in.eat(','));
  return in.eat('}');
}

// The Keccak-256 of the bytes of an even number of hex digits; nullopt at a character that is
// not a hex digit.
std::optional<common::Hash> hashHex(std::string_view digits) {
  common::HasherHandle h = common::NewHasher();
  std::array<std::uint8_t, 4096> chunk;
  while (!digits.empty()) {
    const std::size_t n = std::min(chunk.size(), digits.size() / 2);
    std::uint8_t bad = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t hi = hexValue(digits[2 * i]);
      const std::uint8_t lo = hexValue(digits[2 * i + 1]);
      bad |= hi | lo;
      chunk[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    if (bad & 0xf0) return std::nullopt;
    if (Result<std::size_t> w = h->Sha.Write(std::span(chunk.data(), n)); !w) {
      fatalf("failed to hash system contract code: %s", w.error().message());
    }
    digits.remove_prefix(2 * n);
  }
  common::Hash out;
  if (Result<std::size_t> r = h->Sha.Read(std::span(out.data(), out.size())); !r) {
    fatalf("failed to hash system contract code: %s", r.error().message());
  }
  return out;
}

// One account object; the code's digits (without "0x", not yet checked) when it has code.
bool account(Scanner& in, std::optional<std::string_view>& code) {
  unsigned seen = 0;
  const bool ok = members(in, [&](std::string_view key) {
    static constexpr std::array<std::string_view, 6> kKeys = {
        "constructor", "code", "storage", "balance", "nonce", "secretKey"};
    const auto at = std::find(kKeys.begin(), kKeys.end(), key);
    if (at == kKeys.end()) return false;
    const unsigned bit = 1u << (at - kKeys.begin());
    if (seen & bit) return false;
    seen |= bit;
    if (key == "storage") {
      return members(in, [&](std::string_view slot) {
        if (!isStorageWord(slot)) return false;
        const std::optional<std::string_view> v = in.string();
        return v && isStorageWord(*v);
      });
    }
    const std::optional<std::string_view> v = in.string();
    if (!v) return false;
    if (key == "balance") return isQuantity(*v, 64, 18);
    if (key == "nonce") return isQuantity(*v, 16, 18);
    if (key == "code") {
      // Checked while it is hashed, in one pass over the longest text of the file.
      if (v->size() % 2 != 0 || !v->starts_with("0x")) return false;
      if (v->size() > 2) code = v->substr(2);
      return true;
    }
    return isHexBytes(*v);
  });
  return ok && (seen & (1u << 3)) != 0;
}

}  // namespace

std::optional<CodeHashes> scanAllocCodeHashes(std::string_view json) {
  Scanner in(json);
  CodeHashes out;
  std::unordered_set<common::Address> addresses;
  const bool ok = members(in, [&](std::string_view key) {
    std::string_view digits = key;
    if (digits.starts_with("0x")) digits.remove_prefix(2);
    if (digits.size() != 40 || !allOf(digits, isHexDigit)) return false;
    common::Address address;
    for (std::size_t i = 0; i < 20; ++i) {
      address[i] =
          static_cast<std::uint8_t>(hexValue(digits[2 * i]) << 4 | hexValue(digits[2 * i + 1]));
    }
    if (!addresses.insert(address).second) return false;
    std::optional<std::string_view> code;
    if (!account(in, code)) return false;
    if (code) {
      const std::optional<common::Hash> hash = hashHex(*code);
      if (!hash) return false;
      out.emplace_back(address, *hash);
    }
    return true;
  });
  if (!ok || !in.atEnd()) return std::nullopt;
  return out;
}

}  // namespace ostrim::core
