/*
 * Checks that ToCamelCase drops underscores and raises the first letter and each one after an
 * underscore; a digit has no case, so "x1_2y" becomes "X12y".
 */
#include "accounts/abi/names.h"

#include <gtest/gtest.h>

namespace ostrim::accounts::abi {
namespace {

TEST(ToCamelCase, Cases) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"my_var_name", "MyVarName"}, {"_x", "X"},   {"a__b", "AB"},        {"", ""},
      {"___", ""},                  {"Done", "Done"}, {"x1_2y", "X12y"}, {"already_Camel", "AlreadyCamel"},
      {"trailing_", "Trailing"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToCamelCase(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace ostrim::accounts::abi
