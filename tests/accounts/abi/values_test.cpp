/*
 * Checks fixed values used for ABI coding: the revert selector, the largest 256-bit integers and
 * the regular expression that splits a type name. The fixture's set-up runs once before the first
 * test, calling common::init and then init.
 */
#include "accounts/abi/values.h"

#include <gtest/gtest.h>

#include <string>

#include "common/init.h"

namespace ostrim::accounts::abi {
namespace {

class AbiValues : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    common::init();
    init();
  }
};

TEST_F(AbiValues, RevertSelector) {
  EXPECT_EQ(revertSelector(), (std::array<std::uint8_t, 4>{0x08, 0xc3, 0x79, 0xa0}));
}

TEST_F(AbiValues, LargestIntegers) {
  EXPECT_EQ(MaxUint256().Text(16), std::string(64, 'f'));
  EXPECT_EQ(MaxInt256().Text(16), "7" + std::string(63, 'f'));
  EXPECT_EQ(MaxUint256().BitLen(), 256u);
  // The sign takes one bit: 63 digits of f are 252 bits and the leading 7 adds 3.
  EXPECT_EQ(MaxInt256().BitLen(), 255u);
}

TEST_F(AbiValues, TypeRegexSplitsNameAndSizes) {
  const struct {
    const char* text;
    const char* base;
    const char* size;
    const char* second;
  } cases[] = {
      {"uint256", "uint", "256", ""},
      {"fixed128x18", "fixed", "128", "18"},
      {"bool", "bool", "", ""},
      {"bytes32", "bytes", "32", ""},
  };
  for (const auto& c : cases) {
    std::string base, all, size, x, second;
    // RE2 fills the arguments by group position, so all and x must be passed though they aren't
    // checked.
    ASSERT_TRUE(RE2::PartialMatch(c.text, typeRegex(), &base, &all, &size, &x, &second)) << c.text;
    EXPECT_EQ(base, c.base);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(second, c.second);
  }
}

}  // namespace
}  // namespace ostrim::accounts::abi
