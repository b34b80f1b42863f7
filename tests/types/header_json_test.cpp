/*
 * Checks the JSON form of a block header, using one sample without optional fields and one that
 * sets them. The writer emits its keys in a fixed order, with null for unset values, and adds a
 * computed hash that the reader ignores. A bad value makes the reader fail before it stores
 * anything, but a missing required key is noticed midway and leaves earlier fields set. Optional
 * keys that are absent or null leave the record's old values in place, so the result can depend on
 * what the header held before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_decode.h"
#include "test_util.h"
#include "types/header.h"

namespace ostrim::types {
namespace {

using testing::cancunHeader;
using testing::genesisHeader;

const std::string kZeroHash = "0x" + std::string(64, '0');
// The same value that constants_test.cpp expects from EmptyTrieRootHash.
const std::string kEmptyRoot = "0x56e81f171bcc55a6ff8345e692c0f86e5b48e01b996cadc001622fb5e363b421";

TEST(HeaderJsonTest, WritesEveryKeyInOrder) {
  // Fixed-width values keep their leading zeros: the 256-byte bloom takes 512 digits and the
  // 8-byte nonce 16. Quantities such as 0x1388 drop them. AuRaStep is a plain JSON number.
  const std::string want =
      R"({"parentHash":")" + kZeroHash +
      R"(","sha3Uncles":"0x1dcc4de8dec75d7aab85b567b6ccd41ad312451b948a7413f0a142fd40d49347")"
      R"(,"miner":"0x0000000000000000000000000000000000000000")"
      R"(,"stateRoot":"0xd7f8974fb5ac78d9ac099b9ad5018bedc2ce0a72dad1827a1709da30580f0544")"
      R"(,"transactionsRoot":")" + kEmptyRoot + R"(","receiptsRoot":")" + kEmptyRoot +
      R"(","logsBloom":"0x)" + std::string(512, '0') +
      R"(","difficulty":"0x400000000","number":"0x0","gasLimit":"0x1388","gasUsed":"0x0")"
      R"(,"timestamp":"0x0")"
      R"(,"extraData":"0x11bbe8db4e347b4e8c937c1c8370e4b5ed33adb3db69cbdb7a38e1e50b1b82fa")"
      R"(,"mixHash":")" + kZeroHash +
      R"(","nonce":"0x0000000000000042","AuRaStep":0,"AuRaSeal":null,"baseFeePerGas":null)"
      R"(,"withdrawalsRoot":null,"blobGasUsed":null,"excessBlobGas":null)"
      R"(,"parentBeaconBlockRoot":null,"Verkle":false,"VerkleProof":null,"VerkleKeyVals":null)"
      R"(,"hash":"0xd4e56740f876aef8c010b86a40d5f56745a118d0906a34e69aec8c0db1cb8fa3"})";
  auto got = genesisHeader().MarshalJSON();
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, want);
}

TEST(HeaderJsonTest, OptionalAndBase64Values) {
  Header h = cancunHeader();
  h.AuRaStep = 12;
  // These byte fields are written in base64, not hex. The 16 bits of FF FE split into 111111,
  // 111111 and 1110 filled up to 111000, which gives "//4" and one padding sign.
  h.AuRaSeal = {0xFF, 0xFE};
  h.Verkle = true;
  h.VerkleProof = {1, 2, 3};
  h.VerkleKeyVals = {{{0xAB}, {}}};
  h.Difficulty.reset();
  auto got = h.MarshalJSON();
  ASSERT_TRUE(got) << got.error().message();
  for (const std::string& part : std::vector<std::string>{
           R"("difficulty":null,"number":"0x1286d1b")",
           R"("AuRaStep":12,"AuRaSeal":"//4=","baseFeePerGas":"0x7")",
           R"("withdrawalsRoot":"0x)" + std::string(62, '0') + R"(bb")",
           R"("blobGasUsed":"0x20000","excessBlobGas":"0x0")",
           R"("Verkle":true,"VerkleProof":"AQID","VerkleKeyVals":[{"Key":"qw==","Value":""}])",
       }) {
    EXPECT_NE(got->find(part), std::string::npos) << part << "\nin " << *got;
  }

  // A null difficulty reads as a missing one.
  Header back;
  Error err = back.UnmarshalJSON(*got);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "missing required field 'difficulty' for Header");
  // A zero that is set differs from an unset value: it is written as a quantity and satisfies the
  // required key.
  h.Difficulty = math::BigInt(0);
  ASSERT_FALSE(back.UnmarshalJSON(h.MarshalJSON().value()));
  EXPECT_EQ(back, h);
}

TEST(HeaderJsonTest, RoundTrip) {
  for (const Header& h : {genesisHeader(), cancunHeader()}) {
    auto text = h.MarshalJSON();
    ASSERT_TRUE(text);
    Header back;
    ASSERT_FALSE(back.UnmarshalJSON(*text));
    EXPECT_EQ(back, h);
    // The hash is taken over the RLP form, so this also ties the JSON round trip to the encoding.
    EXPECT_EQ(back.Hash(), h.Hash());
  }
}

// The object without one key (or with it null).
std::string without(const std::string& json, const std::string& key, bool asNull) {
  // The ordered type keeps the keys in the order they were written, so the result differs from the
  // input in one key only.
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(json);
  if (asNull) j[key] = nullptr;
  else j.erase(key);
  return j.dump();
}

TEST(HeaderJsonTest, RequiredKeys) {
  const std::string full = cancunHeader().MarshalJSON().value();
  // The miner key is not in this list because it is optional; OptionalKeysKeepValuesWhenAbsent
  // covers it.
  const char* required[] = {"parentHash", "sha3Uncles", "stateRoot", "transactionsRoot",
                            "receiptsRoot", "logsBloom", "difficulty", "number", "gasLimit",
                            "gasUsed", "timestamp", "extraData"};
  for (const char* key : required) {
    for (bool asNull : {false, true}) {
      Header h;
      Error err = h.UnmarshalJSON(without(full, key, asNull));
      ASSERT_TRUE(err) << key;
      EXPECT_EQ(err.message(), std::string("missing required field '") + key + "' for Header");
    }
  }

  // The fields before the missing key are stored, the ones after it are not.
  Header h;
  Error err = h.UnmarshalJSON(without(full, "extraData", false));
  ASSERT_TRUE(err);
  EXPECT_EQ(h.Time, 1710338135u);
  EXPECT_EQ(h.Coinbase, cancunHeader().Coinbase);
  // The text holds values for both of these, but the reader gets to them only after extraData.
  EXPECT_FALSE(h.BaseFee);
  EXPECT_TRUE(h.MixDigest.IsZero());
}

TEST(HeaderJsonTest, OptionalKeysKeepValuesWhenAbsent) {
  const std::string full = cancunHeader().MarshalJSON().value();
  Header h;
  ASSERT_FALSE(h.UnmarshalJSON(without(full, "miner", false)));
  EXPECT_TRUE(h.Coinbase.IsZero());

  // Marked values make a kept field distinguishable from one that was read or reset. Null is used
  // for miner and baseFeePerGas and absence for AuRaStep, since both must have the same effect.
  Header prior = genesisHeader();
  prior.Coinbase = common::HexToAddress("0x01");
  prior.BaseFee = math::BigInt(99);
  prior.AuRaStep = 3;
  std::string text = without(full, "miner", true);
  text = without(text, "baseFeePerGas", true);
  text = without(text, "AuRaStep", false);
  ASSERT_FALSE(prior.UnmarshalJSON(text));
  EXPECT_EQ(prior.Coinbase, common::HexToAddress("0x01"));
  EXPECT_EQ(prior.BaseFee, math::BigInt(99));
  EXPECT_EQ(prior.AuRaStep, 3u);
  // A key that is present still overwrites, so the values kept above do not come from a read that
  // did nothing.
  EXPECT_EQ(prior.ParentBeaconBlockRoot, cancunHeader().ParentBeaconBlockRoot);
}

TEST(HeaderJsonTest, HashKeyIsIgnored) {
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(genesisHeader().MarshalJSON().value());
  // This text cannot be read as a hash, so success shows that the key is not even parsed.
  j["hash"] = "not a hash";
  Header h;
  ASSERT_FALSE(h.UnmarshalJSON(j.dump()));
  EXPECT_EQ(h, genesisHeader());
}

TEST(HeaderJsonTest, ValueErrorsPassThrough) {
  const std::string full = genesisHeader().MarshalJSON().value();
  struct Case {
    std::string key;
    nlohmann::ordered_json value;
    std::string msg;
  };
  // Each case swaps one value in an otherwise readable header. The bloom and nonce messages count
  // hex digits, not bytes: "0x42" has 2 where 8 bytes need 16.
  const std::vector<Case> cases = {
      {"gasLimit", 5000, "json: cannot unmarshal non-string into Go struct field Header.gasLimit of type hexutil.Uint64"},
      {"logsBloom", "0x00", "hex string has length 2, want 512 for Bloom"},
      {"nonce", "0x42", "hex string has length 2, want 16 for BlockNonce"},
      {"AuRaSeal", "a", "illegal base64 data at input byte 0"},
      {"difficulty", "0x",
       "json: cannot unmarshal hex string \"0x\" into Go struct field Header.difficulty of "
       "type *hexutil.Big"},
  };
  for (const Case& c : cases) {
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(full);
    j[c.key] = c.value;
    Header h;
    Error err = h.UnmarshalJSON(j.dump());
    ASSERT_TRUE(err) << c.key;
    EXPECT_EQ(err.message(), c.msg) << c.key;
    // The text has a nonzero stateRoot ahead of each key changed here, yet the header still equals
    // a new one: nothing is stored until the values have been decoded.
    EXPECT_EQ(h, Header()) << c.key;
  }
  Header h;
  EXPECT_TRUE(h.UnmarshalJSON("{"));
  EXPECT_TRUE(h.UnmarshalJSON("[]"));
}

}  // namespace
}  // namespace ostrim::types
