/*
 * Turns two built-in hex constants into byte values, each offered as a vector and as a fixed-size
 * array. An accessor decodes its constant on the first call, keeps the result in a function-local
 * static and hands out a reference to that one object from then on. A malformed constant ends the
 * process, and init() forces all four decodings so that this happens at start-up and not at some
 * later first use.
 */
#include "commitment/commitment.h"

#include <algorithm>
#include <string_view>

#include "base/fatal.h"

namespace ostrim::commitment {
namespace {

constexpr std::string_view kEmptyRootHex =
    "56e81f171bcc55a6ff8345e692c0f86e5b48e01b996cadc001622fb5e363b421";
constexpr std::string_view kEmptyCodeHex =
    "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470";

// Returns -1 for a character that is no hex digit, so callers must test the result before shifting
// it.
int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Built-in constants only: a malformed one ends the process.
std::vector<std::uint8_t> mustDecodeHex(std::string_view hex) {
  if (hex.size() % 2 != 0) fatalf("commitment: odd length hex constant %q", hex);
  std::vector<std::uint8_t> out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = nibble(hex[2 * i]);
    const int lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) fatalf("commitment: invalid hex constant %q", hex);
    // The first digit of a pair is the high half: "56" gives 5 << 4 | 6 = 0x56.
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

std::array<std::uint8_t, 32> mustDecodeHash(std::string_view hex) {
  const std::vector<std::uint8_t> b = mustDecodeHex(hex);
  // Must come before the copy, which would write past the 32-byte array if the constant were
  // longer.
  if (b.size() != 32) fatalf("commitment: hash constant %q is not 32 bytes", hex);
  std::array<std::uint8_t, 32> out{};
  std::copy(b.begin(), b.end(), out.begin());
  return out;
}

}  // namespace

const std::vector<std::uint8_t>& EmptyRootHash() {
  static const std::vector<std::uint8_t> v = mustDecodeHex(kEmptyRootHex);
  return v;
}

const std::vector<std::uint8_t>& EmptyCodeHash() {
  static const std::vector<std::uint8_t> v = mustDecodeHex(kEmptyCodeHex);
  return v;
}

const std::array<std::uint8_t, 32>& EmptyRootHashArray() {
  static const std::array<std::uint8_t, 32> v = mustDecodeHash(kEmptyRootHex);
  return v;
}

const std::array<std::uint8_t, 32>& EmptyCodeHashArray() {
  static const std::array<std::uint8_t, 32> v = mustDecodeHash(kEmptyCodeHex);
  return v;
}

void init() {
  (void)EmptyRootHash();
  (void)EmptyCodeHash();
  (void)EmptyRootHashArray();
  (void)EmptyCodeHashArray();
}

}  // namespace ostrim::commitment
