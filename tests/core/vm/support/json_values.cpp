/*
 * Turns the text values of JSON test files into typed values and fills a MemoryState from an
 * account object. Numbers go through one chain, ParseBig to ParseU256 to ParseWord, where
 * ParseU256 adds the sign and range checks; byte strings and addresses start from ParseHexBytes. A
 * malformed value comes back as an empty optional, which LoadAccounts turns into an Error naming
 * the account.
 */
#include "json_values.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "common/u256/big.h"
#include "core/state/state.h"
#include "core/vm/init.h"
#include "crypto/ecdsa_key.h"
#include "crypto/keccak.h"
#include "test_startup.h"

namespace ostrim::vm::testing {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool hasHexPrefix(std::string_view t) { return t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'); }

}  // namespace

std::optional<Bytes> ParseHexBytes(std::string_view text) {
  if (hasHexPrefix(text)) text.remove_prefix(2);
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = hexDigit(text[2 * i]);
    const int lo = hexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit is the high half of the byte: "1f" gives 1 << 4 | 15 = 31.
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

std::optional<math::BigInt> ParseBig(std::string_view text) {
  if (!hasHexPrefix(text)) {
    if (text.empty()) return std::nullopt;
    return math::BigInt::FromString(text, 10);
  }
  text.remove_prefix(2);
  // A bare "0x" is zero, whereas a wholly empty text was refused above.
  if (text.empty()) return math::BigInt();
  return math::BigInt::FromString(text, 16);
}

std::optional<u256::Int> ParseU256(std::string_view text) {
  const std::optional<math::BigInt> b = ParseBig(text);
  if (!b || b->Sign() < 0) return std::nullopt;
  const auto [v, overflow] = u256::FromBig(*b);
  if (overflow) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> ParseU64(std::string_view text) {
  const std::optional<math::BigInt> b = ParseBig(text);
  // 0xffffffffffffffff still fits; 0x10000000000000000 is refused rather than cut to 64 bits.
  if (!b || b->Sign() < 0 || !b->IsUint64()) return std::nullopt;
  return b->Uint64();
}

std::optional<common::Address> ParseAddress(std::string_view text) {
  const std::optional<Bytes> b = ParseHexBytes(text);
  // Nothing is padded here: an address needs exactly 40 hex digits, while ParseWord widens "0x1"
  // to 32 bytes.
  if (!b || b->size() != 20) return std::nullopt;
  return common::BytesToAddress(*b);
}

std::optional<common::Hash> ParseWord(std::string_view text) {
  const std::optional<u256::Int> v = ParseU256(text);
  if (!v) return std::nullopt;
  return common::Hash(v->Bytes32());
}

Error LoadAccounts(const nlohmann::json& accounts, MemoryState& state) {
  for (const auto& [key, acc] : accounts.items()) {
    const auto addr = ParseAddress(key);
    // A missing field counts as zero or as no code, but a field that is not a string makes the
    // JSON library throw instead of giving an Error.
    const auto balance = ParseU256(acc.value("balance", "0x0"));
    const auto nonce = ParseU64(acc.value("nonce", "0x0"));
    const auto code = ParseHexBytes(acc.value("code", ""));
    if (!addr || !balance || !nonce || !code) return NewError("bad account " + key);
    std::map<common::Hash, u256::Int> storage;
    if (acc.contains("storage")) {
      for (const auto& [k, v] : acc["storage"].items()) {
        const auto slot = ParseWord(k);
        const auto value = ParseU256(v.get<std::string>());
        if (!slot || !value) return NewError("bad storage of " + key);
        storage[*slot] = *value;
      }
    }
    // Accounts are placed one by one, so those before a bad one stay in the state when an Error is
    // returned.
    state.Put(*addr, *balance, *nonce, *code, storage);
  }
  return Error();
}

Result<common::Address> SenderOf(std::string_view secretKey) {
  if (hasHexPrefix(secretKey)) secretKey.remove_prefix(2);
  const Result<crypto::PrivateKey> k = crypto::HexToECDSA(std::string(secretKey));
  if (!k) return std::unexpected(k.error());
  std::array<std::uint8_t, 64> xy{};
  k->PublicKey.X.FillBytes(std::span(xy).first(32));
  k->PublicKey.Y.FillBytes(std::span(xy).last(32));
  // The hash covers X then Y, 32 bytes each with no format byte in front; the address is the last
  // 20 of its 32 bytes.
  const common::Hash h = crypto::Keccak256Hash(xy);
  return common::BytesToAddress(h.span().last(20));
}

void StartEvm() {
  static std::once_flag once;
  std::call_once(once, [] {
    core::testing::startDependencies();
    core::state::init();
    vm::init();
  });
}

}  // namespace ostrim::vm::testing
