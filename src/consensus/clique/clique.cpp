/*
 * Holds each engine constant in a function-local static, built on the first call and returned by
 * reference afterwards. init calls every getter, so none is left to be built later.
 */
#include "consensus/clique/clique.h"

#include <string_view>

#include "base/fatal.h"
#include "common/hexutil/hex.h"
#include "types/constants.h"

namespace ostrim::consensus::clique {
namespace {

std::vector<std::uint8_t> mustDecode(std::string_view text) {
  Result<std::vector<std::uint8_t>> b = hexutil::Decode(text);
  // The only texts decoded are the literals below, so a failure is a programming error that no
  // caller could handle.
  if (!b) fatal(b.error().message());
  return std::move(*b);
}

}  // namespace

const std::vector<std::uint8_t>& NonceAuth() {
  static const std::vector<std::uint8_t> v = mustDecode("0xffffffffffffffff");
  return v;
}

const std::vector<std::uint8_t>& NonceDrop() {
  static const std::vector<std::uint8_t> v = mustDecode("0x0000000000000000");
  return v;
}

const common::Hash& cliqueUncleHash() {
  static const common::Hash h = types::EmptyUncleListHash();
  return h;
}

const math::BigInt& DiffInTurn() {
  static const math::BigInt v(2);
  return v;
}

const math::BigInt& DiffNoTurn() {
  static const math::BigInt v(1);
  return v;
}

void init() {
  NonceAuth();
  NonceDrop();
  cliqueUncleHash();
  DiffInTurn();
  DiffNoTurn();
}

}  // namespace ostrim::consensus::clique
