/*
 * Implements precompiled contracts: signature recovery, SHA-256, RIPEMD-160, data copy and the
 * BLAKE2b compression function. RunPrecompiledContract drives them: it asks for the price, deducts
 * it from the supplied gas and only then runs the contract. RequiredGas must therefore cope with
 * input that Run will later reject. The contracts keep no state between calls.
 */
#include "core/vm/contracts.h"

#include <nettle/ripemd160.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <array>

#include "base/endian.h"
#include "common/u256/int.h"
#include "core/vm/errors.h"
#include "crypto/blake2b/blake2b.h"
#include "crypto/keccak.h"
#include "crypto/signature.h"

namespace ostrim::vm {
namespace {

// Rounds up to whole 32-byte words: 0 bytes give 0, 32 give 1 and 33 give 2. Widening comes first
// so the addition is done in 64 bits.
constexpr std::uint64_t words(std::size_t n) { return (static_cast<std::uint64_t>(n) + 31) / 32; }

// Gas of the hashing and copying contracts: base + perWord per 32-byte word. Inputs come from EVM
// memory, whose own gas keeps them far below the size at which this could wrap.
constexpr std::uint64_t linearGas(std::size_t n, std::uint64_t base, std::uint64_t perWord) {
  return base + perWord * words(n);
}


}  // namespace

PrecompileResult RunPrecompiledContract(const PrecompiledContract& p,
                                        std::span<const std::uint8_t> input,
                                        std::uint64_t suppliedGas) {
  const std::uint64_t gasCost = p.RequiredGas(input);
  // Too little gas returns none of it and the contract does not run.
  if (suppliedGas < gasCost) return {{}, 0, ErrOutOfGas()};
  const std::uint64_t gasLeft = suppliedGas - gasCost;
  auto out = p.Run(input);
  // A failed run still reports the gas left after the price; what becomes of it is up to the
  // caller.
  if (!out) return {{}, gasLeft, std::move(out.error())};
  return {std::move(*out), gasLeft, nullptr};
}

std::uint64_t ecrecover::RequiredGas(std::span<const std::uint8_t>) const { return 3000; }

// Input is the hash, v, r and s, 32 bytes each. A signature that cannot be used yields empty
// output and no error, so the call itself succeeds.
Result<std::vector<std::uint8_t>> ecrecover::Run(std::span<const std::uint8_t> input) const {
  constexpr std::size_t kInputLength = 128;
  std::array<std::uint8_t, kInputLength> in{};
  // Short input is padded with zeros on the right, and bytes past 128 are ignored.
  std::copy_n(input.begin(), std::min(input.size(), kInputLength), in.begin());

  const auto r = u256::Int::FromBytes(std::span(in).subspan(64, 32));
  const auto s = u256::Int::FromBytes(std::span(in).subspan(96, 32));
  // Maps 27 to 0 and 28 to 1. Other bytes may wrap, as 0 does to 229, and are left for
  // ValidateSignatureValues to judge.
  const auto v = static_cast<std::uint8_t>(in[63] - 27);

  // The recovery value is a 32-byte word: anything above its last byte makes it unusable.
  if (std::any_of(in.begin() + 32, in.begin() + 63, [](std::uint8_t b) { return b != 0; })) {
    return std::vector<std::uint8_t>{};
  }
  if (!crypto::ValidateSignatureValues(v, r, s, false)) return std::vector<std::uint8_t>{};

  std::array<std::uint8_t, 65> sig;
  std::copy_n(in.begin() + 64, 64, sig.begin());
  // The recovery value goes last, after r and s, and in its reduced form, not as 27 or 28.
  sig[64] = v;
  auto pubkey = crypto::Ecrecover(std::span(in).first(32), sig);
  if (!pubkey) return std::vector<std::uint8_t>{};

  // Drops the key's leading format byte and hashes the rest. The last 20 bytes of the hash are the
  // address, placed after 12 zero bytes to fill a word.
  const auto hash = crypto::Keccak256Hash(std::span(*pubkey).subspan(1));
  std::vector<std::uint8_t> out(32);
  std::copy(hash.begin() + 12, hash.end(), out.begin() + 12);
  return out;
}

std::uint64_t sha256hash::RequiredGas(std::span<const std::uint8_t> input) const {
  // For example, 33 bytes are two words and cost 60 + 12 * 2 = 84.
  return linearGas(input.size(), 60, 12);
}

Result<std::vector<std::uint8_t>> sha256hash::Run(std::span<const std::uint8_t> input) const {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, input.size(), input.data());
  std::vector<std::uint8_t> out(SHA256_DIGEST_SIZE);
  sha256_digest(&ctx, out.size(), out.data());
  return out;
}

std::uint64_t ripemd160hash::RequiredGas(std::span<const std::uint8_t> input) const {
  return linearGas(input.size(), 600, 120);
}

Result<std::vector<std::uint8_t>> ripemd160hash::Run(std::span<const std::uint8_t> input) const {
  ripemd160_ctx ctx;
  ripemd160_init(&ctx);
  ripemd160_update(&ctx, input.size(), input.data());
  std::vector<std::uint8_t> out(32);
  // The 20-byte digest is written at offset 12, which leaves the zero padding on the left of the
  // 32-byte word.
  ripemd160_digest(&ctx, RIPEMD160_DIGEST_SIZE, out.data() + 32 - RIPEMD160_DIGEST_SIZE);
  return out;
}

std::uint64_t dataCopy::RequiredGas(std::span<const std::uint8_t> input) const {
  return linearGas(input.size(), 15, 3);
}

Result<std::vector<std::uint8_t>> dataCopy::Run(std::span<const std::uint8_t> input) const {
  return std::vector<std::uint8_t>(input.begin(), input.end());
}

namespace {
constexpr std::size_t kBlake2FInputLength = 213;
constexpr std::uint8_t kBlake2FFinalBlockBytes = 1;
constexpr std::uint8_t kBlake2FNonFinalBlockBytes = 0;
}  // namespace

std::uint64_t blake2F::RequiredGas(std::span<const std::uint8_t> input) const {
  // The length check also keeps the reads below in bounds. Zero is harmless as a price here
  // because Run rejects the same input with an error.
  if (input.size() != kBlake2FInputLength) return 0;
  // The first four bytes are the big-endian round count, at one gas per round: 00 00 00 0c costs
  // 12.
  return (std::uint64_t{input[0]} << 24) | (std::uint64_t{input[1]} << 16) |
         (std::uint64_t{input[2]} << 8) | input[3];
}

Result<std::vector<std::uint8_t>> blake2F::Run(std::span<const std::uint8_t> input) const {
  if (input.size() != kBlake2FInputLength) return std::unexpected(errBlake2FInputLength());
  const std::uint8_t final = input[212];
  if (final != kBlake2FNonFinalBlockBytes && final != kBlake2FFinalBlockBytes) {
    return std::unexpected(errBlake2FFinalFlag());
  }
  const std::uint64_t rounds = RequiredGas(input);
  std::array<std::uint64_t, 8> h;
  std::array<std::uint64_t, 16> m;
  // Unlike the round count, these words are little-endian. The layout is 4 bytes of rounds, 64 of
  // h, 128 of m, 8 each of t0 and t1, and 1 flag byte, 213 in all.
  for (int i = 0; i < 8; ++i) h[i] = loadLE64(input.data() + 4 + 8 * i);
  for (int i = 0; i < 16; ++i) m[i] = loadLE64(input.data() + 68 + 8 * i);
  const std::uint64_t t0 = loadLE64(input.data() + 196);
  const std::uint64_t t1 = loadLE64(input.data() + 204);
  // The final flag is passed as a mask of all ones or zero. The result comes back in h, which is
  // then written out little-endian.
  crypto::blake2b::f(h, m, t0, t1, final == kBlake2FFinalBlockBytes ? ~std::uint64_t{0} : 0,
                     rounds);
  std::vector<std::uint8_t> out(64);
  for (int i = 0; i < 8; ++i) storeLE64(out.data() + 8 * i, h[i]);
  return out;
}

}  // namespace ostrim::vm
