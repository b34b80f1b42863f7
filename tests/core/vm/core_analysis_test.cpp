#include <gtest/gtest.h>

#include <random>

#include "core/vm/contract.h"
#include "crypto/keccak.h"

namespace ostrim::vm {
namespace {

using u256::Int;

// The plain reading of the rule: walk the code, mark the immediates of every PUSH.
std::vector<bool> referenceData(const std::vector<std::uint8_t>& code) {
  std::vector<bool> data(code.size() + 33, false);
  for (std::size_t pc = 0; pc < code.size(); ++pc) {
    const std::uint8_t op = code[pc];
    if (op >= 0x60 && op <= 0x7f) {
      const std::size_t n = op - 0x5f;
      for (std::size_t k = 1; k <= n; ++k) data[pc + k] = true;
      pc += n;
    }
  }
  return data;
}

TEST(CodeBitmap, MatchesTheReferenceOnRandomCode) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::uint8_t> code(rng() % 300);
    // Plenty of pushes, so immediates cross word boundaries often; every other round few, so
    // long stretches hold none.
    const unsigned oneIn = round % 2 == 0 ? 3 : 40;
    for (auto& b : code) {
      // Any byte that is not a PUSH, those above the pushes too.
      const unsigned other = rng() % 224;
      b = rng() % oneIn == 0 ? static_cast<std::uint8_t>(0x60 + rng() % 32)
                             : static_cast<std::uint8_t>(other < 0x60 ? other : other + 0x20);
      if (oneIn == 3 && rng() % 2 == 0) b = static_cast<std::uint8_t>(rng());
    }
    const Bitvec bits = codeBitmap(code);
    ASSERT_EQ(bits.size(), (code.size() + 95) / 64);
    const std::vector<bool> ref = referenceData(code);
    for (std::size_t i = 0; i < code.size() + 32; ++i) {
      const bool inBitmap = i / 64 < bits.size() && !isCodeFromAnalysis(bits, i);
      ASSERT_EQ(inBitmap, ref[i]) << "round " << round << " position " << i;
    }
  }
}

TEST(CodeBitmap, EdgeCases) {
  // PUSH32 at 40: bits 41..72, across the first word boundary.
  std::vector<std::uint8_t> code(41, 0x00);
  code[40] = 0x7f;
  code.resize(73, 0x00);
  Bitvec bits = codeBitmap(code);
  EXPECT_TRUE(isCodeFromAnalysis(bits, 40));
  for (std::uint64_t i = 41; i <= 72; ++i) EXPECT_FALSE(isCodeFromAnalysis(bits, i)) << i;
  // A PUSH2 as the last byte: its data lies past the code and still fits.
  bits = codeBitmap(std::vector<std::uint8_t>{0x00, 0x61});
  EXPECT_FALSE(isCodeFromAnalysis(bits, 2));
  EXPECT_FALSE(isCodeFromAnalysis(bits, 3));
  EXPECT_EQ(codeBitmap({}).size(), 1u);
  // A PUSH32 as the 64th byte of 64: data bits 64..95 need the second word.
  std::vector<std::uint8_t> edge(64, 0x5b);
  edge[63] = 0x7f;
  bits = codeBitmap(edge);
  ASSERT_EQ(bits.size(), 2u);
  EXPECT_FALSE(isCodeFromAnalysis(bits, 95));
}

class Outer final : public ContractRef {
 public:
  common::Address Address() const override { return common::Address(); }
};

TEST(Contract, ValidJumpdest) {
  Outer outer;
  const std::vector<std::uint8_t> code = {0x60, 0x5b, 0x5b};  // PUSH1 0x5b JUMPDEST
  Contract c(outer, common::Address(), Int(), 0, false);
  c.SetCallCode(std::nullopt, crypto::Keccak256Hash(code), code);
  auto check = c.validJumpdest(Int(1));
  EXPECT_FALSE(check.valid);
  EXPECT_TRUE(check.usedBitmap);
  check = c.validJumpdest(Int(2));
  EXPECT_TRUE(check.valid);
  check = c.validJumpdest(Int(3));
  EXPECT_FALSE(check.valid);
  EXPECT_FALSE(check.usedBitmap);
  check = c.validJumpdest(Int(0));  // a PUSH1, not a JUMPDEST
  EXPECT_FALSE(check.valid);
  EXPECT_FALSE(check.usedBitmap);
  check = c.validJumpdest(Int(0, 0, 1, 2));
  EXPECT_FALSE(check.valid);
  EXPECT_FALSE(check.usedBitmap);
  EXPECT_EQ(c.GetOp(3), OpCode::STOP);
  EXPECT_EQ(c.GetOp(0), OpCode::PUSH1);

  Contract skip(outer, common::Address(), Int(), 0, true);
  skip.SetCallCode(std::nullopt, crypto::Keccak256Hash(code), code);
  check = skip.validJumpdest(Int(1));
  EXPECT_TRUE(check.valid);
  EXPECT_FALSE(check.usedBitmap);
}

TEST(Contract, BitmapCachedPerCodeHashPerCallTree) {
  Outer outer;
  const std::vector<std::uint8_t> code = {0x5b, 0x60, 0x5b};
  const common::Hash hash = crypto::Keccak256Hash(code);
  Contract top(outer, common::Address(), Int(), 0, false);
  top.SetCallCode(std::nullopt, hash, code);
  EXPECT_TRUE(top.isCode(0));
  ASSERT_EQ(top.jumpdests->size(), 1u);
  const Bitvec* first = top.analysis;

  // A nested frame shares the map and the bitmap of the same code.
  Contract nested(top, common::Address(), Int(), 0, false);
  EXPECT_EQ(nested.jumpdests, top.jumpdests);
  nested.SetCallCode(std::nullopt, hash, code);
  EXPECT_FALSE(nested.isCode(2));
  EXPECT_EQ(nested.analysis, first);
  EXPECT_EQ(top.jumpdests->size(), 1u);

  // Init code has no hash: analysed in its own frame, nothing shared.
  Contract init(top, common::Address(), Int(), 0, false);
  codeAndHash ch{code, common::Hash()};
  init.SetCodeOptionalHash(std::nullopt, ch);
  EXPECT_FALSE(init.isCode(2));
  EXPECT_EQ(top.jumpdests->size(), 1u);
  EXPECT_NE(init.analysis, first);

  // A new top-level call starts a new map.
  Contract other(outer, common::Address(), Int(), 0, false);
  EXPECT_NE(other.jumpdests, top.jumpdests);
}

TEST(Contract, DelegateTakesTheParentsCallerAndValue) {
  Outer outer;
  common::Address who;
  who[19] = 7;
  class Caller final : public ContractRef {
   public:
    explicit Caller(common::Address a) : a_(a) {}
    common::Address Address() const override { return a_; }
    common::Address a_;
  } caller(who);
  Contract parent(caller, common::Address(), Int(42), 100, false);
  Contract child(parent, common::Address(), Int(), 50, false);
  child.AsDelegate();
  EXPECT_EQ(child.CallerAddress, who);
  EXPECT_EQ(child.Value(), Int(42));
  EXPECT_TRUE(child.UseGas(50));
  EXPECT_FALSE(child.UseGas(1));
  EXPECT_EQ(child.Gas, 0u);
}

TEST(ContractDeathTest, DelegateOfANonContractStops) {
  Outer outer;
  Contract c(outer, common::Address(), Int(), 0, false);
  EXPECT_DEATH(c.AsDelegate(), "caller is not a contract");
}

}  // namespace
}  // namespace ostrim::vm
