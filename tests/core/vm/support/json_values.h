#pragma once
// Test tooling: the hex values and account lists of the public EVM test files.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "common/address.h"
#include "common/hash.h"
#include "common/math/bigint.h"
#include "common/u256/int.h"
#include "memory_state.h"

namespace ostrim::vm::testing {

// "0x" and an even number of hex digits; "" and "0x" are empty.
std::optional<Bytes> ParseHexBytes(std::string_view text);
// "0x" and any number of hex digits (leading zeros allowed, "0x" alone is zero), or decimal.
std::optional<math::BigInt> ParseBig(std::string_view text);
std::optional<u256::Int> ParseU256(std::string_view text);
std::optional<std::uint64_t> ParseU64(std::string_view text);
std::optional<common::Address> ParseAddress(std::string_view text);
// A 32-byte word, right-aligned (storage keys and values, hashes).
std::optional<common::Hash> ParseWord(std::string_view text);

// The sender of a test transaction: the address of its "secretKey" (hex, "0x" optional).
Result<common::Address> SenderOf(std::string_view secretKey);

// Places every account of a "pre" or "post" object {address: {balance, nonce, code, storage}}.
Error LoadAccounts(const nlohmann::json& accounts, MemoryState& state);

// The process start-up the EVM and the harness need: the common libraries, the state package's
// values and the EVM package's tables.
void StartEvm();

}  // namespace ostrim::vm::testing
