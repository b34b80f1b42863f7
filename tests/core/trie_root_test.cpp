/*
 * Checks trie roots against JSON vectors and against the known root of an empty trie. Each vector
 * file is one parameterised test: its operations are replayed into a sorted map, and a single root
 * is computed from the finished map, so their order matters only where a key repeats. Both suites
 * call startDependencies before they compute a root.
 */
#include "trie_root.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/hexutility/hex.h"
#include "test_startup.h"

namespace ostrim::core::testing {
namespace {

class TrieRootVectors : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { startDependencies(); }
};

// "0x…" is hex; anything else stands for its own bytes.
Bytes bytesOf(const std::string& s) {
  if (s.starts_with("0x")) return hexutility::MustDecodeHex(s);
  return {s.begin(), s.end()};
}

TEST_P(TrieRootVectors, RootsMatch) {
  const std::string file = GetParam();
  const std::string path = std::string(OSTRIM_SHARED_DATA) + "/vectors/trie/" + file;
  std::ifstream in(path);
  if (!in) GTEST_SKIP() << "no " << path;
  const nlohmann::json doc = nlohmann::json::parse(in);
  // Leaving out the first letter matches "secure" and "Secure" alike; such files are checked with
  // SecureTrieRoot.
  const bool secure = file.find("ecure") != std::string::npos;
  int cases = 0;
  for (const auto& [name, test] : doc.items()) {
    // Operations in order: a null value deletes the key; the root depends only on the result.
    std::map<Bytes, Bytes> state;
    auto apply = [&](const std::string& key, const nlohmann::json& value) {
      if (value.is_null()) state.erase(bytesOf(key));
      else state[bytesOf(key)] = bytesOf(value.get<std::string>());
    };
    // An array holds [key, value] pairs and may name a key twice; an object holds each key once.
    if (test["in"].is_array()) {
      for (const auto& op : test["in"]) apply(op[0].get<std::string>(), op[1]);
    } else {
      for (const auto& [k, v] : test["in"].items()) apply(k, v);
    }
    const common::Hash want = common::HexToHash(test["root"].get<std::string>());
    const common::Hash got = secure ? SecureTrieRoot(state) : TrieRoot(state);
    EXPECT_EQ(got, want) << file << " " << name;
    ++cases;
  }
  // Without this, a file that parses to no cases would pass with nothing compared.
  EXPECT_GT(cases, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, TrieRootVectors,
                         ::testing::Values("trietest.json", "trieanyorder.json",
                                           "hex_encoded_securetrie_test.json",
                                           "trietest_secureTrie.json",
                                           "trieanyorder_secureTrie.json"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // gtest allows only letters, digits and underscores in a parameter
                           // name, so the ".json" suffix has to go.
                           std::string name = info.param;
                           name.erase(name.rfind(".json"));
                           return name;
                         });

TEST(TrieRoot, EmptyTrieIsTheEmptyRoot) {
  startDependencies();
  EXPECT_EQ(TrieRoot({}), types::EmptyTrieRootHash());
  // Empty values are absent keys.
  EXPECT_EQ(TrieRoot({{Bytes{1, 2}, Bytes{}}}), types::EmptyTrieRootHash());
}

}  // namespace
}  // namespace ostrim::core::testing
