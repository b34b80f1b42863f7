/*
 * Feeds P-256 signatures to the precompile as 160 bytes of five 32-byte words: hash, r, s, x, y.
 * Two vector files cover ordinary results, and a last test damages one valid input in many ways.
 * The contract answers the word 1 for a valid signature and empty bytes for anything else, and a
 * refusal is still a successful run, so the tests check has_value before they look at the bytes.
 */
#include "core/vm/contracts_p256.h"

#include <gtest/gtest.h>
#include <nettle/sha2.h>

#include <string>

#include "vectors.h"

namespace ostrim::vm {
namespace {

using testing::Bytes;
using testing::hex;

const p256Verify contract;
const Bytes kValid(31, 0);

// The 32-byte big-endian 1 that marks a valid signature.
Bytes one() {
  Bytes out(32, 0);
  out[31] = 1;
  return out;
}

// A coordinate of the Wycheproof file as a 32-byte word (it may carry a leading 00).
Bytes word(std::string_view text) {
  // Leading zeros go only while there are more than 32 bytes, and shorter values are padded on the
  // left: 33 bytes starting with 00 become 32, and 31 bytes gain one zero. Either way the number
  // is unchanged.
  Bytes b = hex(text);
  while (b.size() > 32 && b.front() == 0) b.erase(b.begin());
  Bytes out(32 - std::min<std::size_t>(32, b.size()), 0);
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The precompile takes the digest, not the message, so the Wycheproof messages are hashed here
// first.
Bytes sha256(const Bytes& msg) {
  Bytes out(SHA256_DIGEST_SIZE);
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, msg.size(), msg.data());
  sha256_digest(&ctx, out.size(), out.data());
  return out;
}

TEST(P256Verify, WycheproofVectors) {
  auto file = testing::readVectors("precompiles/p256/wycheproof_ecdsa_secp256r1_sha256_p1363_test.json");
  ASSERT_TRUE(file) << "vectors/precompiles/p256 missing";
  int cases = 0, valid = 0;
  for (const auto& group : (*file)["testGroups"]) {
    const Bytes x = word(group["publicKey"]["wx"].get<std::string>());
    const Bytes y = word(group["publicKey"]["wy"].get<std::string>());
    for (const auto& t : group["tests"]) {
      ++cases;
      const Bytes sig = hex(t["sig"].get<std::string>());
      const bool expectValid = t["result"] == "valid";
      // The precompile has exactly 64 bytes for r and s, so a signature of another size cannot be
      // laid out. Such a case must be one the file does not call valid.
      if (sig.size() != 64) {
        EXPECT_FALSE(expectValid) << t["tcId"];
        continue;
      }
      Bytes input = sha256(hex(t["msg"].get<std::string>()));
      input.insert(input.end(), sig.begin(), sig.end());
      input.insert(input.end(), x.begin(), x.end());
      input.insert(input.end(), y.begin(), y.end());
      auto out = contract.Run(input);
      ASSERT_TRUE(out.has_value());
      EXPECT_EQ(*out, expectValid ? one() : Bytes()) << "tcId " << t["tcId"] << " " << t["comment"];
      valid += expectValid;
    }
  }
  // Fixed totals catch a file that is cut short or a loop that passes over cases.
  EXPECT_EQ(cases, 262);
  EXPECT_EQ(valid, 173);
}

TEST(P256Verify, EIP7951Vectors) {
  auto file = testing::readVectors("precompiles/p256/eip7951_test-vectors.json");
  ASSERT_TRUE(file) << "vectors/precompiles/p256 missing";
  ASSERT_EQ(file->size(), 781u);
  for (const auto& c : *file) {
    const Bytes input = hex(c["Input"].get<std::string>());
    EXPECT_EQ(contract.RequiredGas(input), c["Gas"].get<std::uint64_t>());
    auto out = contract.Run(input);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, hex(c["Expected"].get<std::string>())) << c["Name"];
  }
}

// A valid signature from the vectors, in the precompile's layout.
Bytes validInput() {
  auto file = testing::readVectors("precompiles/p256/eip7951_test-vectors.json");
  for (const auto& c : *file) {
    // An empty expected output means refusal, so the first non-empty one belongs to a valid
    // signature.
    if (c["Expected"] != "") return hex(c["Input"].get<std::string>());
  }
  return {};
}

// kP is the field prime that bounds the coordinates, kN the group order that bounds r and s.
const Bytes kP = hex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
const Bytes kN = hex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");

// Overwrites one word in place; field counts from 0 in the order hash, r, s, x, y, and the input
// must already reach that far.
void put(Bytes& input, std::size_t field, const Bytes& value) {
  std::copy(value.begin(), value.end(), input.begin() + 32 * field);
}

// value + p as a 32-byte word, when it fits: the same residue, a different integer.
std::optional<Bytes> plusP(const Bytes& value) {
  Bytes out(32);
  unsigned carry = 0;
  // Adds from the last byte, as the words are big-endian. A sum is at most 255 + 255 + 1 = 511, so
  // the carry is 0 or 1.
  for (int i = 31; i >= 0; --i) {
    const unsigned sum = value[i] + kP[i] + carry;
    out[i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  // A carry out of the top byte means the sum needs more than 256 bits and cannot be sent as a
  // word.
  if (carry) return std::nullopt;
  return out;
}

TEST(P256Verify, EveryBadInputGivesEmptyOutput) {
  const Bytes input = validInput();
  ASSERT_EQ(input.size(), 160u);
  ASSERT_EQ(*contract.Run(input), one());

  // Unlike some other precompiles, this one neither pads nor truncates: one byte too few or too
  // many gives empty output at the usual price.
  for (std::size_t n : {0, 159, 161}) {
    Bytes in = input;
    in.resize(n);
    EXPECT_EQ(contract.RequiredGas(in), 3450u);
    auto out = contract.Run(in);
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->empty()) << n;
  }

  const Bytes zero(32, 0);
  std::vector<std::pair<std::string, Bytes>> cases;
  // Adds a case that differs from the valid input in one word only, so a refusal can be traced to
  // that word.
  auto with = [&](std::string name, std::size_t field, const Bytes& value) {
    Bytes in = input;
    put(in, field, value);
    cases.emplace_back(std::move(name), std::move(in));
  };
  Bytes flipped = input;
  flipped[5] ^= 0x10;
  cases.emplace_back("hash bit flipped", flipped);
  with("r = 0", 1, zero);
  with("s = 0", 2, zero);
  with("r = n", 1, kN);
  with("s = n", 2, kN);
  Bytes origin = input;
  put(origin, 3, zero);
  put(origin, 4, zero);
  cases.emplace_back("x = y = 0", origin);
  Bytes offCurve = input;
  offCurve[159] ^= 1;
  cases.emplace_back("off the curve", offCurve);
  with("x = p", 3, kP);
  with("y = p", 4, kP);
  const Bytes x(input.begin() + 96, input.begin() + 128), y(input.begin() + 128, input.end());
  // The sum names the same point modulo p, so only a range check can refuse it. The case is added
  // only if x + p fits in 32 bytes.
  if (auto big = plusP(x)) with("x + p", 3, *big);
  if (auto big = plusP(y)) with("y + p", 4, *big);
  for (const auto& [name, in] : cases) {
    auto out = contract.Run(in);
    ASSERT_TRUE(out.has_value()) << name;
    EXPECT_TRUE(out->empty()) << name;
  }
}

}  // namespace
}  // namespace ostrim::vm
