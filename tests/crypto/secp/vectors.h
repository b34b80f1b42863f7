/*
 * Turns hex text into bytes, lowers the case of text for address comparisons, and loads a named
 * JSON vector file.
 */
#pragma once
// Reading the public secp256k1 vectors shared by the tests.

#include <cctype>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ostrim::crypto::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes fromHex(std::string_view text) {
  if (text.starts_with("0x")) text.remove_prefix(2);
  // Expects hex digits of either case: '7' gives 7, and 'B' is lowered first and gives 11.
  auto nibble = [](char c) {
    return static_cast<std::uint8_t>(std::isdigit(static_cast<unsigned char>(c))
                                         ? c - '0'
                                         : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
  };
  Bytes out;
  // Takes two digits per byte; a last digit without a partner is not read, so "abc" gives the
  // single byte 0xab.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1])));
  }
  return out;
}

inline std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

inline std::optional<nlohmann::json> readVector(const std::string& name) {
  std::ifstream in(std::string(OSTRIM_SHARED_DATA) + "/vectors/misc/" + name);
  // Only an absent file gives nullopt, on which the callers skip; malformed JSON throws from
  // parse.
  if (!in) return std::nullopt;
  return nlohmann::json::parse(in);
}

}  // namespace ostrim::crypto::testing
