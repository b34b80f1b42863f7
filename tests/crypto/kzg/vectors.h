#pragma once
// The point-evaluation vectors (consensus spec tests' verify_kzg_proof cases) and helpers shared
// by the KZG tests.

#include <nettle/sha2.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/hexutility/hex.h"

namespace ostrim::kzg::testing {

using Bytes = std::vector<std::uint8_t>;

inline nlohmann::json readCases() {
  std::ifstream in(std::string(OSTRIM_SHARED_DATA) + "/vectors/precompiles/kzg/verify_kzg_proof.json");
  if (!in) return nlohmann::json::array();
  return nlohmann::json::parse(in)["cases"];
}

inline Bytes versionedHash(const Bytes& commitment) {
  Bytes out(SHA256_DIGEST_SIZE);
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, commitment.size(), commitment.data());
  sha256_digest(&ctx, out.size(), out.data());
  out[0] = 0x01;
  return out;
}

// The precompile input of a case: the vectors carry it for cases of canonical field lengths; the
// others are put together from their parts, lengths as they are.
inline Bytes precompileInput(const nlohmann::json& c) {
  if (!c["precompile_input"].is_null()) {
    return hexutility::FromHex(c["precompile_input"].get<std::string>());
  }
  const auto& in = c["input"];
  Bytes commitment = hexutility::FromHex(in["commitment"].get<std::string>());
  Bytes out = versionedHash(commitment);
  for (const char* field : {"z", "y"}) {
    Bytes b = hexutility::FromHex(in[field].get<std::string>());
    out.insert(out.end(), b.begin(), b.end());
  }
  out.insert(out.end(), commitment.begin(), commitment.end());
  Bytes proof = hexutility::FromHex(in["proof"].get<std::string>());
  out.insert(out.end(), proof.begin(), proof.end());
  return out;
}

// A correct proof of the vectors: the constant polynomial 0 opened at 0.
inline Bytes validInput() {
  for (const auto& c : readCases()) {
    if (c["name"] == "verify_kzg_proof_case_correct_proof_0_0") return precompileInput(c);
  }
  return {};
}

}  // namespace ostrim::kzg::testing
