/*
 * Checks two properties of Header: which field values SanityCheck accepts, and what Size reports.
 * The limits run as a table in which each entry alters its own copy of a valid sample header and
 * names the exact error text expected. The size test adds the variable-length parts to
 * headerRecordSize by hand, so its numbers depend on the sample headers in test_util.h.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "types/header.h"

namespace ostrim::types {
namespace {

using testing::cancunHeader;
using testing::genesisHeader;

TEST(HeaderTest, SanityLimits) {
  struct Case {
    std::string name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(Header&);
    std::string msg;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"extra at the limit", [](Header& h) { h.Extra.assign(102400, 1); }, ""},
      {"extra over the limit", [](Header& h) { h.Extra.assign(102401, 1); },
       "too large block extradata: size 102401"},
      {"difficulty of 192 bits", [](Header& h) { h.Difficulty = math::BigInt(1).Lsh(191); }, ""},
      {"difficulty of 193 bits", [](Header& h) { h.Difficulty = math::BigInt(1).Lsh(192); },
       "too large block difficulty: bitlen 193"},
      {"largest number", [](Header& h) { h.Number = math::BigInt::FromUint64(~0ull); }, ""},
      {"number of 65 bits", [](Header& h) { h.Number = math::BigInt(1).Lsh(64); },
       "too large block number: bitlen 65"},
      {"negative number", [](Header& h) { h.Number = math::BigInt(-3); },
       "too large block number: bitlen 2"},
      {"base fee of 256 bits", [](Header& h) { h.BaseFee = math::BigInt(1).Lsh(255); }, ""},
      {"base fee of 257 bits", [](Header& h) { h.BaseFee = math::BigInt(1).Lsh(256); },
       "too large base fee: bitlen 257"},
      {"absent values", [](Header& h) {
         h.Number.reset();
         h.Difficulty.reset();
         h.BaseFee.reset();
       }, ""},
      // The number is checked first.
      {"several", [](Header& h) {
         h.Number = math::BigInt(1).Lsh(70);
         h.Extra.assign(200000, 0);
       }, "too large block number: bitlen 71"},
  };
  // Limits come in pairs around the edge: 1 shifted left by 191 has 192 bits and passes, by 192 it
  // has 193 and fails. For -3 the reported length is that of the magnitude, 2 bits, yet it is
  // refused.
  for (const Case& c : cases) {
    Header h = cancunHeader();
    c.change(h);
    Error err = h.SanityCheck();
    if (c.msg.empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err.message();
    } else {
      ASSERT_TRUE(err) << c.name;
      EXPECT_EQ(err.message(), c.msg) << c.name;
    }
  }
}

TEST(HeaderTest, SizeCountsVariableParts) {
  Header h = genesisHeader();  // difficulty 0x400000000 (5 bytes), number 0, 32 bytes of extra
  EXPECT_EQ(h.Size().value, static_cast<double>(headerRecordSize() + 32 + 5));

  h = cancunHeader();  // number 19426587 (4 bytes), base fee 7 (1 byte), 5 bytes of extra
  // In order: extra 5, difficulty 0 (zero takes no bytes), number 4, base fee 1, withdrawals hash
  // 32, the two blob gas values 8 each, beacon root 32.
  EXPECT_EQ(h.Size().value,
            static_cast<double>(headerRecordSize() + 5 + 0 + 4 + 1 + 32 + 8 + 8 + 32));
  // Seal and Verkle fields are not counted; absent big integers count nothing.
  h.AuRaSeal.assign(65, 1);
  h.VerkleProof.assign(1000, 1);
  h.Difficulty.reset();
  h.Number.reset();
  // Only the number's 4 bytes drop out, since the zero difficulty already added nothing.
  EXPECT_EQ(h.Size().value, static_cast<double>(headerRecordSize() + 5 + 1 + 32 + 8 + 8 + 32));
  EXPECT_EQ(headerRecordSize(), sizeof(Header));
}

}  // namespace
}  // namespace ostrim::types
