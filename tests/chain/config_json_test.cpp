/*
 * Checks how a chain configuration is read from JSON and written back. One document holding every
 * kind of field must survive reading and writing byte for byte, and smaller ones pin down which
 * fields are left out, how keys are matched and which error text a bad value produces. Reading
 * goes through JsonUnmarshal and writing through the config's own MarshalJSON, so the two
 * directions check each other.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/json_decode.h"
#include "chain/config.h"

namespace ostrim::chain {
namespace {

// Every kind of field, with the keys in the order the writer puts them.
constexpr const char* kFull =
    R"({"chainName":"test","chainId":100,"consensus":"aura","homesteadBlock":0,)"
    R"("daoForkBlock":1,"eip150Block":2,"eip155Block":3,"byzantiumBlock":4,)"
    R"("constantinopleBlock":5,"petersburgBlock":6,"istanbulBlock":7,"muirGlacierBlock":8,)"
    R"("berlinBlock":9,"londonBlock":10,"arrowGlacierBlock":11,"grayGlacierBlock":12,)"
    R"("terminalTotalDifficulty":8626000000000000000000058750000000000000000000,)"
    R"("terminalTotalDifficultyPassed":true,"mergeNetsplitBlock":13,"shanghaiTime":14,)"
    R"("cancunTime":15,"pragueTime":16,"osakaTime":18446744073709551616,)"
    R"("minBlobGasPrice":1000000000,"maxBlobGasPerBlock":262144,)"
    R"("targetBlobGasPerBlock":131072,"blobGasPriceUpdateFraction":1112826,)"
    R"("burntContract":{"0":"0x1559000000000000000000000000000000000000",)"
    R"("19040000":"0x6bbe78ee9e474842dbd4ab4987b3cefe88426a92"},)"
    R"("ethash":{},"clique":{"period":15,"epoch":30000},)"
    R"("aura":{"stepDuration":5,"validators":{"list":[],"safeContract":null,"contract":null,)"
    R"("multi":{"0":{"list":["0xcace5b3c29211740e595850e80478416ee77ca21"],"safeContract":null,)"
    R"("contract":null,"multi":{}},"1300":{"list":[],)"
    R"("safeContract":"0x22e1229a2c5b95a60983b5577f745a603284f535","contract":null,)"
    R"("multi":{}}}},"startStep":null,"validateScoreTransition":null,)"
    R"("validateStepTransition":null,"immediateTransitions":false,"blockReward":0,)"
    R"("blockRewardContractTransition":1310,)"
    R"("blockRewardContractAddress":"0x867305d19606aadba405ce534e303d0e225f9556",)"
    R"("blockRewardContractTransitions":{"9186425":"0x481c034c6d9441db23ea48de68bcae812c5d39ba"},)"
    R"("maximumUncleCountTransition":0,"maximumUncleCount":0,"strictEmptyStepsTransition":null,)"
    R"("randomnessContractAddress":{"9186425":"0x5870b0527dedb1cfbd9534343feda1a41ce47766"},)"
    R"("blockGasLimitContractTransitions":{},"PosdaoTransition":9186425,)"
    R"("registrar":"0x6b53721d4f2fb9514b85f5c49b197d857e36cf03",)"
    R"("withdrawalContractAddress":null,)"
    R"("rewriteBytecode":{"21735000":{"0xf8d1677c8a0c961938bf2f9adc3f3cfda759a9d9":"0x6080"}}},)"
    R"("bor":{"sprint":{"0":64}},)"
    R"("noPruneContracts":{"0x00000000219ab540356cbb839cbe05303d7705fa":true}})";

// The byte comparison works because kFull has no white space and already follows the writer's key
// order. A field added to the writer that is always written has to be added to kFull at the same
// place.
TEST(ConfigJsonTest, RoundTripKeepsEveryField) {
  Config c;
  ASSERT_FALSE(JsonUnmarshal(kFull, c));
  EXPECT_EQ(c.TerminalTotalDifficulty->String(), "8626000000000000000000058750000000000000000000");
  // This is 2^64, one more than an unsigned 64-bit integer can hold, so fork times have to be read
  // as big integers too.
  EXPECT_EQ(c.OsakaTime->String(), "18446744073709551616");
  EXPECT_EQ(c.Aura->PosdaoTransition, 9186425u);
  // The JSON key "1300" is text, but the map is keyed by number, so the entry is found under the
  // integer 1300.
  EXPECT_EQ(c.Aura->Validators->Multi.at(1300).SafeContract,
            common::HexToAddress("0x22e1229a2c5b95a60983b5577f745a603284f535"));
  // The object is kept as its raw text, which lets the writer put it back unchanged although
  // nothing here has interpreted it.
  EXPECT_EQ(c.BorJSON.bytes, R"({"sprint":{"0":64}})");
  EXPECT_EQ(c.Bor, nullptr);  // the bor settings are built by the network reader only
  const Result<std::string> out = c.MarshalJSON();
  ASSERT_TRUE(out);
  // Also shows that explicit nulls, empty lists and empty maps inside the aura settings are
  // written out, unlike absent fields at the top level.
  EXPECT_EQ(*out, kFull);

  Config again;
  ASSERT_FALSE(JsonUnmarshal(*out, again));
  // Writing the reread config must give the same text, so nothing is lost on the way through the
  // written form.
  EXPECT_EQ(again.MarshalJSON(), out);
}

TEST(ConfigJsonTest, EmptyFieldsAreLeftOut) {
  // The name and chain ID are written even when they are unset; the other fields disappear.
  EXPECT_EQ(Config{}.MarshalJSON(), R"({"chainName":"","chainId":null})");
  Config c;
  c.ChainID = JsonBigInt(5);
  // Zero is a set value here, not an empty one: a fork at block 0 is active from the start, while
  // an absent fork never is. Both zeros must therefore appear in the output.
  c.LondonBlock = JsonBigInt(0);
  c.MinBlobGasPrice = 0;
  EXPECT_EQ(c.MarshalJSON(),
            R"({"chainName":"","chainId":5,"londonBlock":0,"minBlobGasPrice":0})");
}

TEST(ConfigJsonTest, KeysMatchRegardlessOfCaseAndUnknownKeysAreIgnored) {
  Config c;
  // The keys differ from the written form in case, both at the top level and inside the nested
  // aura and clique objects.
  ASSERT_FALSE(JsonUnmarshal(
      R"({"CHAINNAME":"x","ChainID":3,"eip158Block":0,"mergeForkBlock":0,"LondonBLOCK":9,
          "aura":{"posdaoTransition":4,"unknown":[1,2]},"clique":{"Period":2}})",
      c));
  EXPECT_EQ(c.ChainName, "x");
  EXPECT_EQ(*c.ChainID, math::BigInt(3));
  EXPECT_EQ(*c.LondonBlock, math::BigInt(9));
  EXPECT_EQ(c.Aura->PosdaoTransition, 4u);
  EXPECT_EQ(c.Clique->Period, 2u);
  // Neither eip158Block nor mergeForkBlock belongs to a field, and their zeros must not end up in
  // another fork.
  EXPECT_FALSE(c.HomesteadBlock);
}

TEST(ConfigJsonTest, MalformedValuesAreRefused) {
  struct Case {
    const char* json;
    const char* want;
  };
  // The first three rows fail on a map key, not on a value: abc is no number, -1 is below the
  // range, and 18446744073709551616 is one above the largest uint64. The message says "number"
  // although JSON keys are strings.
  const Case cases[] = {
      {R"({"burntContract":{"abc":"0x1559000000000000000000000000000000000000"}})",
       "json: cannot unmarshal number abc into Go struct field Config.burntContract of type "
       "uint64"},
      {R"({"burntContract":{"-1":"0x1559000000000000000000000000000000000000"}})",
       "json: cannot unmarshal number -1 into Go struct field Config.burntContract of type "
       "uint64"},
      {R"({"burntContract":{"18446744073709551616":"0x1559000000000000000000000000000000000000"}})",
       "json: cannot unmarshal number 18446744073709551616 into Go struct field "
       "Config.burntContract of type uint64"},
      {R"({"minBlobGasPrice":"1"})",
       "json: cannot unmarshal string into Go struct field Config.minBlobGasPrice of type "
       "uint64"},
      {R"({"londonBlock":1.5})", "math/big: cannot unmarshal \"1.5\" into a *big.Int"},
      {R"({"chainId":})", "invalid character '}' looking for beginning of value"},
  };
  for (const Case& tc : cases) {
    // A new config for each row, so nothing read before one failure can influence the next.
    Config c;
    const Error err = JsonUnmarshal(tc.json, c);
    ASSERT_TRUE(err) << tc.json;
    EXPECT_EQ(err.message(), tc.want) << tc.json;
  }
}

}  // namespace
}  // namespace ostrim::chain
