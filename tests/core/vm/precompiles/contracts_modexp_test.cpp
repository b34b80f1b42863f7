#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "core/vm/contracts.h"
#include "core/vm/errors.h"
#include "vectors.h"

namespace ostrim::vm {
namespace {

using testing::Bytes;
using testing::hex;

constexpr std::uint64_t kMaxGas = std::numeric_limits<std::uint64_t>::max();

Bytes word(std::uint64_t v) {
  Bytes w(32);
  for (int i = 0; i < 8; ++i) w[31 - i] = static_cast<std::uint8_t>(v >> (8 * i));
  return w;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes header(std::uint64_t baseLen, std::uint64_t expLen, std::uint64_t modLen) {
  return concat({word(baseLen), word(expLen), word(modLen)});
}

TEST(BigModExp, PublicVectors) {
  const auto vec = testing::readVectors("precompiles/modexp.json");
  if (!vec) GTEST_SKIP() << "precompiles/modexp.json not present";
  const bigModExp berlin(true);
  int cases = 0, failing = 0;
  for (const auto& c : (*vec)["cases"]) {
    const std::string name = c["name"].get<std::string>();
    const Bytes input = hex(c["input"].get<std::string>());
    const auto& gasField = c["gas_eip2565"];
    const std::uint64_t wantGas =
        gasField.is_string() ? kMaxGas : std::min(gasField.get<std::uint64_t>(), kMaxGas);
    EXPECT_EQ(berlin.RequiredGas(input), wantGas) << name;
    // The state tests give these calls up to 100,000,000 gas.
    auto r = RunPrecompiledContract(berlin, input, 100'000'000);
    if (c["expected"].is_null()) {
      EXPECT_EQ(r.err, ErrOutOfGas()) << name;
      ++failing;
    } else {
      ASSERT_FALSE(r.err) << name << ": " << r.err.message();
      EXPECT_EQ(r.output, hex(c["expected"].get<std::string>())) << name;
    }
    ++cases;
  }
  EXPECT_EQ(cases, 165);
  EXPECT_EQ(failing, 4);
}

TEST(BigModExp, GasExamples) {
  // baseLen = modLen = 64, expLen = 32, exponent 3.
  const Bytes in = concat({header(64, 32, 64), Bytes(64, 0xff), word(3), Bytes(64, 0xfe)});
  EXPECT_EQ(bigModExp(false).RequiredGas(in), 204u);
  EXPECT_EQ(bigModExp(true).RequiredGas(in), 200u);
  EXPECT_EQ(modexpMultComplexity(math::BigInt(64)), math::BigInt(4096));
  EXPECT_EQ(modexpMultComplexity(math::BigInt(65)), math::BigInt(65 * 65 / 4 + 96 * 65 - 3072));
  EXPECT_EQ(modexpMultComplexity(math::BigInt(1025)),
            math::BigInt(1025 * 1025 / 16 + 480 * 1025 - 199680));

  // An exponent of 33 bytes whose first 32 are zero: adjusted length 8.
  const Bytes longExp = concat({header(0, 33, 64), Bytes(33, 0), Bytes(64, 1)});
  EXPECT_EQ(bigModExp(false).RequiredGas(longExp), 4096u * 8 / 20);
  EXPECT_EQ(bigModExp(true).RequiredGas(longExp), 200u);  // 64 * 8 / 3 = 170

  // Base and modulus lengths 0 cost the minimum whatever the exponent length.
  const Bytes hugeExp = concat({header(0, kMaxGas, 0)});
  EXPECT_EQ(bigModExp(true).RequiredGas(hugeExp), 200u);
  EXPECT_EQ(bigModExp(false).RequiredGas(hugeExp), 0u);
  EXPECT_TRUE(bigModExp(true).Run(hugeExp)->empty());
}

TEST(BigModExp, LengthWordAbove64BitsSaturatesTheCharge) {
  // A base length of 2^64 + 1: the charge sees the whole number.
  Bytes in = header(0, 1, 1);
  in[23] = 1;
  in[31] = 1;
  for (bool eip2565 : {false, true}) {
    const bigModExp c(eip2565);
    EXPECT_EQ(c.RequiredGas(in), kMaxGas);
    auto r = RunPrecompiledContract(c, in, kMaxGas - 1);
    EXPECT_EQ(r.err, ErrOutOfGas());
    // Paid anyway: refused, not run on the truncated length.
    EXPECT_EQ(c.Run(in).error(), errModExpTooLarge());
  }
}

TEST(BigModExp, Results) {
  struct Case {
    const char* name;
    Bytes input;
    Bytes want;
  } cases[] = {
      {"2^3 mod 5", concat({header(1, 1, 1), {2, 3, 5}}), {3}},
      {"zero modulus", concat({header(1, 1, 1), {2, 3, 0}}), {0}},
      {"modulus length 0", concat({header(1, 1, 0), {2, 3}}), {}},
      {"base and modulus lengths 0", header(0, 5, 0), {}},
      {"0^0 mod 5", concat({header(1, 1, 1), {0, 0, 5}}), {1}},
      {"anything mod 1", concat({header(1, 1, 1), {7, 9, 1}}), {0}},
      {"base 1", concat({header(1, 1, 2), {1, 0xff, 0x01, 0x00}}), {0, 1}},
      {"result left-padded", concat({header(1, 1, 4), {2, 3, 0, 0, 0, 100}}), {0, 0, 0, 8}},
      // The 64-byte input ends in the middle of the modulus length word: it reads as 0.
      {"header longer than the input", concat({word(1), word(1)}), {}},
      // Operands past the input's end read as zeros on the right.
      {"short modulus", concat({header(1, 1, 2), {3, 2, 1}}), {0, 9}},  // 9 mod 256
      {"missing exponent and modulus", concat({header(1, 1, 1), {3}}), {0}},
      {"short base", concat({header(2, 1, 1)}), {0}},
      // 0x0102 followed by a zero byte: 3^2 mod 0x010200.
      {"modulus partly past the end", concat({header(1, 1, 3), {3, 2, 1, 2}}), {0, 0, 9}},
  };
  const bigModExp c(true);
  for (const Case& k : cases) {
    auto out = c.Run(k.input);
    ASSERT_TRUE(out.has_value()) << k.name;
    EXPECT_EQ(*out, k.want) << k.name;
  }
}

// Zero padding that a short input implies is never built: the results equal those of the same
// input with the zeros written out.
TEST(BigModExp, ImpliedPaddingEqualsWrittenPadding) {
  const bigModExp c(true);
  struct Case {
    std::uint64_t baseLen, expLen, modLen;
    Bytes present;
  } cases[] = {
      {40, 1, 3, {7}},                                  // ends in the base
      {1, 40, 3, {7, 5}},                               // ends in the exponent
      {3, 5, 40, {2, 3, 4, 1, 2, 3, 4, 5, 0xff, 0x13}},  // ends in the modulus
      {3, 5, 40, {2, 3, 4, 1, 2, 3, 4, 5, 0x00, 0x13}},
      {2, 1, 9, {0xff, 0xff, 0xff, 1, 0, 1}},
  };
  for (const Case& k : cases) {
    const Bytes shortInput = concat({header(k.baseLen, k.expLen, k.modLen), k.present});
    Bytes full = shortInput;
    full.resize(96 + k.baseLen + k.expLen + k.modLen);
    auto a = c.Run(shortInput);
    auto b = c.Run(full);
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_EQ(*a, *b) << k.baseLen << " " << k.expLen << " " << k.modLen;
    EXPECT_EQ(c.RequiredGas(shortInput), c.RequiredGas(full));
  }
}

// With unlimited gas a caller can pay for lengths in the gigabytes. None of these may allocate by
// its declared lengths: the sanitizers would abort the test on such an attempt.
TEST(BigModExp, NoInputAllocatesByItsDeclaredLengths) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  struct Case {
    const char* name;
    Bytes input;
    std::optional<Bytes> want;  // absent: refused
  } cases[] = {
      {"32 GiB modulus", concat({header(1, 1, 32 * kGiB), {2, 3, 5}}), std::nullopt},
      {"modulus one byte over the cap",
       concat({header(1, 1, kMaxModExpModulusLength + 1), {2, 3, 5}}), std::nullopt},
      {"modulus length 2^64 - 1", concat({header(0, 0, kMaxGas), {2}}), std::nullopt},
      {"offsets that wrap", concat({header(kMaxGas, kMaxGas, 1), {2}}), std::nullopt},
      {"offsets that wrap to the input", concat({header(kMaxGas, 2, 1), {2, 3, 5}}), std::nullopt},
      {"32 GiB base before a 1-byte modulus", concat({header(32 * kGiB, 1, 1), {2}}), Bytes{0}},
      {"2^64 - 2 exponent bytes", concat({header(1, kMaxGas - 1, 1), {2, 3, 5}}), Bytes{0}},
  };
  for (bool eip2565 : {false, true}) {
    const bigModExp c(eip2565);
    for (const Case& k : cases) {
      auto out = c.Run(k.input);
      if (k.want) {
        ASSERT_TRUE(out.has_value()) << k.name;
        EXPECT_EQ(*out, *k.want) << k.name;
      } else {
        ASSERT_FALSE(out.has_value()) << k.name;
        EXPECT_EQ(out.error(), errModExpTooLarge()) << k.name;
      }
    }
  }
  EXPECT_EQ(errModExpTooLarge().message(), "modexp: operand lengths beyond any gas limit");
}

}  // namespace
}  // namespace ostrim::vm
