/*
 * These tests read chain specifications from tables of named JSON texts, either the embedded set
 * or a small one built in place to provoke failures. Errors must name the file and the cause, and
 * the variant without an explicit table must end the process. The round-trip test then writes
 * every embedded configuration, reads it back and writes it again, and finally compares the output
 * with the source JSON key by key.
 */
#include "params/chainspec.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <string>

#include "base/json_decode.h"
#include "params/chainspec_files.h"
#include "polygon/bor/borcfg/bor_config.h"

namespace ostrim::params {
namespace {

TEST(ChainSpecTest, TenSpecificationsAreEmbedded) {
  const auto files = chainspecFiles();
  // The exact count together with the ten names below means that an added or renamed file fails
  // this test until the list is updated.
  ASSERT_EQ(files.size(), 10u);
  for (const char* name :
       {"chainspecs/mainnet.json", "chainspecs/holesky.json", "chainspecs/sepolia.json",
        "chainspecs/goerli.json", "chainspecs/mumbai.json", "chainspecs/amoy.json",
        "chainspecs/bor-mainnet.json", "chainspecs/bor-devnet.json", "chainspecs/gnosis.json",
        "chainspecs/chiado.json"}) {
    EXPECT_TRUE(openEmbedded(files, name)) << name;
  }
}

TEST(ChainSpecTest, ReadingFailuresNameTheFileAndCause) {
  // Each broken entry fails at a different stage: JSON syntax, the typed "bor" section, and a
  // field of the wrong type. A name absent from the table covers the failure to open.
  const std::array<EmbeddedFile, 4> files{{
      {"chainspecs/broken.json", R"({"chainId": 1,)"},
      {"chainspecs/badbor.json", R"({"chainId": 1, "bor": {"sprint": {"0": 0}}})"},
      {"chainspecs/badtype.json", R"({"chainId": "1"})"},
      {"chainspecs/ok.json", R"({"chainName": "x", "chainId": 7, "bor": {"sprint": {"0": 16},
          "agraBlock": 5, "extra": true}})"},
  }};
  struct Case {
    const char* name;
    const char* want;
  };
  const Case cases[] = {
      {"chainspecs/none.json",
       "Could not open chainspec for chainspecs/none.json: open chainspecs/none.json: file does "
       "not exist"},
      {"chainspecs/broken.json",
       "Could not parse chainspec for chainspecs/broken.json: unexpected end of JSON input"},
      {"chainspecs/badbor.json",
       "Could not parse 'bor' chainspec for chainspecs/badbor.json: bor config: sprint length "
       "of 0"},
      {"chainspecs/badtype.json",
       "Could not parse chainspec for chainspecs/badtype.json: math/big: cannot unmarshal "
       "\"\\\"1\\\"\" into a *big.Int"},
  };
  for (const Case& c : cases) {
    const auto cfg = readChainSpecFrom(files, c.name);
    ASSERT_FALSE(cfg) << c.name;
    EXPECT_EQ(cfg.error().message(), c.want);
  }

  const auto cfg = readChainSpecFrom(files, "chainspecs/ok.json");
  ASSERT_TRUE(cfg) << cfg.error().message();
  ASSERT_NE((*cfg)->Bor, nullptr);
  // agraBlock is 5, so the fork is active from block 5 and not at 4. This also shows that the
  // "bor" section was decoded, and that its unknown key "extra" did no harm.
  EXPECT_TRUE((*cfg)->IsAgra(5));
  EXPECT_FALSE((*cfg)->IsAgra(4));
  EXPECT_EQ((*cfg)->Bor->String(), "bor");
}

TEST(ChainSpecDeathTest, AMissingBuiltInFileEndsTheProcess) {
  // The cast discards the result, which is never produced here because the process exits first.
  EXPECT_EXIT((void)readChainSpec("chainspecs/none.json"), ::testing::ExitedWithCode(2),
              "Could not open chainspec for chainspecs/none.json: open chainspecs/none.json: "
              "file does not exist");
}

// This folds ASCII letters alone, independent of the locale, and leaves other bytes as they are.
std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Whether the written object holds want under key (matched regardless of case, as the reader
// matches it), recursively; the writer may add keys of its own, and writes addresses in lower
// case.
void expectHolds(const nlohmann::json& object, const std::string& key,
                 const nlohmann::json& want, const std::string& path) {
  const nlohmann::json* got = nullptr;
  for (const auto& [k, v] : object.items()) {
    if (lowered(k) == lowered(key)) got = &v;
  }
  // A failed assertion returns from this call alone, so the caller still checks its remaining
  // keys.
  ASSERT_NE(got, nullptr) << path;
  if (want.is_object()) {
    ASSERT_TRUE(got->is_object()) << path;
    // The walk follows the wanted keys, which is why extra keys in the output go unnoticed. The
    // growing path names the exact place of a mismatch.
    for (const auto& [k, v] : want.items()) expectHolds(*got, k, v, path + "." + k);
    return;
  }
  // Arrays end up here too and are compared as a whole, so the order of their elements matters.
  EXPECT_EQ(lowered(got->dump()), lowered(want.dump())) << path;
}

// Writing a configuration and reading it back gives the same configuration, and the keys it
// writes hold what the file said.
TEST(ChainSpecTest, EverySpecificationSurvivesARoundTrip) {
  for (const EmbeddedFile& f : chainspecFiles()) {
    SCOPED_TRACE(std::string(f.name));
    const auto cfg = readChainSpecFrom(chainspecFiles(), f.name);
    ASSERT_TRUE(cfg);
    const Result<std::string> written = (*cfg)->MarshalJSON();
    ASSERT_TRUE(written);

    chain::Config again;
    // The decoder returns an error value, so false means that it succeeded.
    ASSERT_FALSE(JsonUnmarshal(*written, again));
    const Result<std::string> rewritten = again.MarshalJSON();
    ASSERT_TRUE(rewritten);
    // Comparing text catches a change in any digit, whereas parsed JSON would round integers
    // beyond 64 bits to doubles. It cannot show a field lost on the first reading, hence the
    // comparison with the source below.
    EXPECT_EQ(*rewritten, *written);

    const nlohmann::json original = nlohmann::json::parse(f.data);
    const nlohmann::json out = nlohmann::json::parse(*written);
    for (const auto& [key, value] : original.items()) {
      if (key == "eip158Block" || key == "mergeForkBlock") {
        EXPECT_FALSE(out.contains(key));  // not fields of the record
        continue;
      }
      expectHolds(out, key, value, key);
    }
  }
}

}  // namespace
}  // namespace ostrim::params
