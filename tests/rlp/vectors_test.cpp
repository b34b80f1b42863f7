// The public RLP test vectors: every valid case encodes to its bytes and decodes back to the
// same encoding; every invalid case is rejected.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/math/bigint.h"
#include "rlp/rlp.h"
#include "test_util.h"

namespace ostrim::rlp {
namespace {

using testing::hex;
using testing::unhex;

// The data directory comes from the build as a macro, so the tests do not depend on the working
// directory.
const std::filesystem::path kDir = std::filesystem::path(OSTRIM_SHARED_DATA) / "vectors" / "rlp";

// A file that cannot be opened gives an empty stream, on which parse throws; the tests therefore
// look for the file first and skip.
nlohmann::json load(const std::string& name) {
  std::ifstream in(kDir / name);
  return nlohmann::json::parse(in);
}

// The value a test case's "in" stands for: text as bytes, numbers, "#" big numbers, lists.
Any valueOf(const nlohmann::json& in) {
  if (in.is_string()) {
    const std::string s = in.get<std::string>();
    // The digits after "#" are decimal and may exceed 64 bits, so they go through BigInt instead
    // of the integer branch below.
    if (s.starts_with("#")) return Any(math::BigInt::FromString(s.substr(1), 10).value());
    return Any(s);
  }
  if (in.is_number_unsigned() || in.is_number_integer()) return Any(in.get<std::uint64_t>());
  // What is neither text nor an integer is walked as a list, recursively; an empty array gives an
  // empty list.
  std::vector<Any> list;
  for (const auto& e : in) list.push_back(valueOf(e));
  return Any(std::move(list));
}

std::string stripHex(std::string s) {
  if (s.starts_with("0x")) s = s.substr(2);
  // The comparison is on text, so case must agree with what hex() prints. The cast matters because
  // tolower is undefined for negative char values.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(VectorsTest, ValidEncodings) {
  if (!std::filesystem::exists(kDir / "rlptest.json")) GTEST_SKIP() << "no vectors";
  const auto cases = load("rlptest.json");
  // The lower bound keeps a truncated file from passing with few or no cases.
  ASSERT_GE(cases.size(), 28u);
  for (const auto& [name, c] : cases.items()) {
    const std::string want = stripHex(c["out"].get<std::string>());
    auto got = EncodeToBytes(valueOf(c["in"]));
    ASSERT_TRUE(got) << name << ": " << got.error().message();
    EXPECT_EQ(hex(*got), want) << name;

    // Decoding into Any keeps just the structure of strings and lists; numbers come back untyped.
    // Comparing a second encoding avoids having to compare such trees with the original values.
    Any tree;
    ASSERT_FALSE(DecodeBytes(unhex(want), tree)) << name;
    EXPECT_EQ(hex(EncodeToBytes(tree).value()), want) << name;
  }
}

TEST(VectorsTest, RandomExample) {
  if (!std::filesystem::exists(kDir / "randomRLP_example.json")) GTEST_SKIP() << "no vectors";
  const auto cases = load("randomRLP_example.json");
  for (const auto& [name, c] : cases.items()) {
    const std::string want = stripHex(c["out"].get<std::string>());
    Any tree;
    ASSERT_FALSE(DecodeBytes(unhex(want), tree)) << name;
    EXPECT_EQ(hex(EncodeToBytes(tree).value()), want) << name;
  }
}

TEST(VectorsTest, InvalidInputsAreRejected) {
  if (!std::filesystem::exists(kDir / "invalidRLPTest.json")) GTEST_SKIP() << "no vectors";
  const auto cases = load("invalidRLPTest.json");
  ASSERT_GE(cases.size(), 26u);
  for (const auto& [name, c] : cases.items()) {
    const auto in = unhex(stripHex(c["out"].get<std::string>()));
    Any tree;
    // Rejection is enough here; which error is given is left to the stream tests.
    EXPECT_TRUE(DecodeBytes(in, tree)) << name;
  }
}

}  // namespace
}  // namespace ostrim::rlp
