/*
 * Converts between byte vectors and hex text, and builds two sample headers on top of that. The
 * second header starts as a copy of the first, so a change to genesisHeader can also reach
 * cancunHeader. Both are returned by value, leaving each test free to alter its own. Byte lengths
 * of the extra data, number, difficulty and base fee enter the expected sizes in the header tests
 * and must change together with them.
 */
#pragma once
// Hex helpers and sample values for the header and genesis tests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrim::types::testing {

// Lenient by design of the loop: a character that is not a hex digit counts as 0, and an odd last
// digit is dropped, so "0x1f3" gives the single byte 0x1f.
inline std::vector<std::uint8_t> unhex(std::string_view s) {
  if (s.starts_with("0x") || s.starts_with("0X")) s.remove_prefix(2);
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
  };
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(nibble(s[i]) * 16 + nibble(s[i + 1])));
  }
  return out;
}

inline std::string hex(const std::vector<std::uint8_t>& b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t c : b) {
    // High half first: 0xa5 gives index 10, 'a', then index 5, '5'.
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

}  // namespace ostrim::types::testing

#include "common/hash.h"
#include "types/header.h"

namespace ostrim::types::testing {

// The mainnet genesis header: a proof-of-work header without optional fields.
inline Header genesisHeader() {
  Header h;
  h.UncleHash = common::HexToHash("1dcc4de8dec75d7aab85b567b6ccd41ad312451b948a7413f0a142fd40d49347");
  h.Root = common::HexToHash("d7f8974fb5ac78d9ac099b9ad5018bedc2ce0a72dad1827a1709da30580f0544");
  h.TxHash = common::HexToHash("56e81f171bcc55a6ff8345e692c0f86e5b48e01b996cadc001622fb5e363b421");
  h.ReceiptHash = h.TxHash;
  h.Difficulty = math::BigInt::FromUint64(0x400000000);
  h.Number = math::BigInt(0);
  h.GasLimit = 5000;
  h.Extra = unhex("11bbe8db4e347b4e8c937c1c8370e4b5ed33adb3db69cbdb7a38e1e50b1b82fa");
  h.Nonce = EncodeNonce(0x42);
  return h;
}

// A header with every optional field set.
inline Header cancunHeader() {
  // The uncle, state, transaction and receipt hashes stay as in the genesis header.
  Header h = genesisHeader();
  h.ParentHash = common::HexToHash("0102");
  h.Coinbase = common::HexToAddress("0x2adc25665018aa1fe0e6bc666dac8fc2697ff9ba");
  h.Bloom[3] = 0x40;
  h.Difficulty = math::BigInt(0);
  h.Number = math::BigInt(19426587);
  h.GasLimit = 30000000;
  h.GasUsed = 12345678;
  h.Time = 1710338135;
  h.Extra = {'b', 'u', 'i', 'l', 'd'};
  h.MixDigest = common::HexToHash("aa");
  // Clears the 0x42 inherited from the genesis header.
  h.Nonce = BlockNonce();
  h.BaseFee = math::BigInt::FromUint64(7);
  h.WithdrawalsHash = common::HexToHash("bb");
  h.BlobGasUsed = 131072;
  // Zero but present, so it still counts 8 bytes in Size.
  h.ExcessBlobGas = 0;
  h.ParentBeaconBlockRoot = common::HexToHash("cc");
  return h;
}

}  // namespace ostrim::types::testing
