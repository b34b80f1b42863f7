#pragma once
// The public precompile vectors and small helpers shared by the precompile tests.

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/hexutility/hex.h"

namespace ostrim::vm::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes hex(std::string_view text) { return hexutility::FromHex(text); }

inline std::optional<nlohmann::json> readVectors(const std::string& path) {
  std::ifstream in(std::string(OSTRIM_SHARED_DATA) + "/vectors/" + path);
  if (!in) return std::nullopt;
  return nlohmann::json::parse(in);
}

}  // namespace ostrim::vm::testing
