/*
 * Exercises the JSON reading and writing of genesis data from the innermost value outwards: a
 * 32-byte storage word, an account, the map from address to account, and the whole genesis record.
 * The tests feed text in, then compare the stored fields, the text written back or the exact error
 * message. A failed read leaves a storage word and an allocation map as they were, whereas an
 * account keeps what was stored before the missing key. Hex and decimal numbers are both read, but
 * numbers are written as hex.
 */
#include "types/genesis.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/json_decode.h"
#include "chain/config.h"
#include "common/unprefixed_address.h"
#include "test_util.h"

namespace ostrim::types {
namespace {

using testing::unhex;

TEST(StorageJsonTest, ShortValuesArePaddedInFront) {
  storageJSON w;
  // UnmarshalText returns an Error that is true on failure, so ASSERT_FALSE means success. The
  // single byte 01 lands at the end of the word: 62 zero digits, then 01.
  ASSERT_FALSE(w.UnmarshalText("0x01"));
  EXPECT_EQ(w.hash(), common::Hash(common::BytesToHash(std::vector<std::uint8_t>{1})));
  EXPECT_EQ(w.MarshalText(), "0x" + std::string(62, '0') + "01");

  // The prefix is optional when reading and present when writing, and upper-case digits come back
  // in lower case.
  ASSERT_FALSE(w.UnmarshalText("abCD"));
  EXPECT_EQ(w.MarshalText(), "0x" + std::string(60, '0') + "abcd");
  ASSERT_FALSE(w.UnmarshalText(""));
  EXPECT_TRUE(w.hash().IsZero());
  // 64 digits fill all 32 bytes and are the longest text accepted; the Errors test has 65 refused.
  ASSERT_FALSE(w.UnmarshalText("0x" + std::string(64, 'f')));
  EXPECT_EQ(w.MarshalText(), "0x" + std::string(64, 'f'));
}

TEST(StorageJsonTest, Errors) {
  // Each message quotes the text as it stands after the prefix is dropped. The first case is both
  // too long and odd in length, so the length limit has to be checked before the hex digits are
  // decoded.
  const std::pair<std::string, std::string> cases[] = {
      {"0x" + std::string(65, '1'),
       "too many hex characters in storage key/value \"" + std::string(65, '1') + "\""},
      {"0x123", "invalid hex storage key/value \"123\""},
      {"0x12zz", "invalid hex storage key/value \"12zz\""},
      // Only a lower-case prefix is dropped.
      {"0X12", "invalid hex storage key/value \"0X12\""},
      {"0x0x12", "invalid hex storage key/value \"0x12\""},
      {"\n1", "invalid hex storage key/value \"\\n1\""},
  };
  for (const auto& [text, msg] : cases) {
    // A nonzero starting value makes a partial or zeroing write visible: after each error the word
    // must still be 0x77.
    storageJSON w(common::HexToHash("0x77"));
    Error err = w.UnmarshalText(text);
    ASSERT_TRUE(err) << text;
    EXPECT_EQ(err.message(), msg);
    EXPECT_EQ(w.hash(), common::HexToHash("0x77"));
  }
}

TEST(GenesisAccountTest, BalanceForms) {
  // Both texts are the same number: 0x3e8 is 3 * 256 + 14 * 16 + 8 = 1000.
  for (const char* json : {R"({"balance":"1000"})", R"({"balance":"0x3e8"})"}) {
    GenesisAccount a;
    ASSERT_FALSE(a.UnmarshalJSON(json)) << json;
    EXPECT_EQ(a.Balance, math::BigInt(1000)) << json;
  }
  GenesisAccount a;
  a.Balance = math::BigInt(1000);
  EXPECT_EQ(a.MarshalJSON().value(), R"({"balance":"0x3e8"})");
  // An unset balance is still written, as null, while the other empty fields are left out.
  // MissingBalance shows that such text is refused when read.
  a.Balance.reset();
  EXPECT_EQ(a.MarshalJSON().value(), R"({"balance":null})");
}

TEST(GenesisAccountTest, MissingBalance) {
  for (const char* json : {R"({"code":"0x6001","nonce":"5"})", R"({"code":"0x6001","balance":null,"nonce":"5"})"}) {
    GenesisAccount a;
    Error err = a.UnmarshalJSON(json);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), "missing required field 'balance' for GenesisAccount");
    // The keys before "balance" are stored, the ones after it are not.
    EXPECT_EQ(a.Code, unhex("6001"));
    // The text holds a nonce of 5, so zero here shows that reading stopped before the nonce was
    // stored.
    EXPECT_EQ(a.Nonce, 0u);
  }
}

TEST(GenesisAccountTest, FullAccount) {
  GenesisAccount a;
  a.Constructor = {0x60, 0x80};
  a.Code = {0x60, 0x00};
  // The larger key goes in first, yet the expected text lists 0x01 first: entries are written in
  // key order, not in order of insertion.
  a.Storage[common::HexToHash("0x02")] = common::HexToHash("0xff");
  a.Storage[common::HexToHash("0x01")] = common::HexToHash("0x1234");
  // 1 shifted left by 100 bits is a 1 followed by 100 / 4 = 25 zero hex digits, too wide for a
  // 64-bit integer.
  a.Balance = math::BigInt::FromUint64(1).Lsh(100);
  a.Nonce = 1;
  a.PrivateKey = {0x45};
  const std::string want =
      R"({"constructor":"0x6080","code":"0x6000","storage":{"0x)" + std::string(62, '0') +
      R"(01":"0x)" + std::string(60, '0') + R"(1234","0x)" + std::string(62, '0') + R"(02":"0x)" +
      std::string(62, '0') +
      R"(ff"},"balance":"0x10000000000000000000000000","nonce":"0x1","secretKey":"0x45"})";
  EXPECT_EQ(a.MarshalJSON().value(), want);

  GenesisAccount back;
  ASSERT_FALSE(back.UnmarshalJSON(want));
  EXPECT_EQ(back, a);
}

TEST(GenesisAccountTest, AbsentKeysKeepValues) {
  GenesisAccount a;
  a.Code = {1};
  a.Storage[common::HexToHash("0x01")] = common::HexToHash("0x01");
  a.Nonce = 9;
  // The balance is required even when other fields are the subject. A null code counts as absent,
  // and storage and nonce are not there at all, so all three keep their earlier values.
  ASSERT_FALSE(a.UnmarshalJSON(R"({"balance":"7","code":null})"));
  EXPECT_EQ(a.Code, std::vector<std::uint8_t>{1});
  EXPECT_EQ(a.Storage.size(), 1u);
  EXPECT_EQ(a.Nonce, 9u);
  // A present storage object replaces the map.
  ASSERT_FALSE(a.UnmarshalJSON(R"({"balance":"7","storage":{"0x02":"0x03"}})"));
  ASSERT_EQ(a.Storage.size(), 1u);
  EXPECT_EQ(a.Storage.at(common::HexToHash("0x02")), common::HexToHash("0x03"));
}

TEST(GenesisAccountTest, ValueErrorsPassThrough) {
  // Unlike a storage word, code must carry the 0x prefix: 6000 is refused here, while abCD passes
  // in StorageJsonTest. The last case lacks its closing brace.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"balance":"12x"})", "invalid hex or decimal integer \"12x\""},
      {R"({"balance":"1","storage":{"0x1":"0x01"}})", "invalid hex storage key/value \"1\""},
      {R"({"balance":"1","code":"6000"})",
       "json: cannot unmarshal hex string without 0x prefix into Go struct field "
       "GenesisAccount.code of type hexutility.Bytes"},
      {R"({"balance":"1")", "unexpected end of JSON input"},
  };
  for (const auto& [json, msg] : cases) {
    GenesisAccount a;
    Error err = a.UnmarshalJSON(json);
    ASSERT_TRUE(err) << json;
    EXPECT_EQ(err.message(), msg) << json;
  }
}

TEST(GenesisAllocTest, ReadsAddressesWithOrWithoutPrefix) {
  GenesisAlloc alloc;
  ASSERT_FALSE(alloc.UnmarshalJSON(
      R"({"0x00000000000000000000000000000000000000aa":{"balance":"1"},)"
      R"("00000000000000000000000000000000000000BB":{"balance":"0x2","nonce":"3"}})"));
  ASSERT_EQ(alloc.size(), 2u);
  EXPECT_EQ(alloc.at(common::HexToAddress("0xaa")).Balance, math::BigInt(1));
  EXPECT_EQ(alloc.at(common::HexToAddress("0xbb")).Nonce, 3u);

  // The bare upper-case key comes back prefixed and in lower case, and nonce 3 as 0x3. The first
  // entry has no nonce and none is written for it.
  EXPECT_EQ(alloc.MarshalJSON().value(),
            R"({"0x00000000000000000000000000000000000000aa":{"balance":"0x1"},)"
            R"("0x00000000000000000000000000000000000000bb":{"balance":"0x2","nonce":"0x3"}})");

  // Success replaces every entry.
  ASSERT_FALSE(alloc.UnmarshalJSON(R"({"00000000000000000000000000000000000000cc":{"balance":"5"}})"));
  ASSERT_EQ(alloc.size(), 1u);
  EXPECT_TRUE(alloc.contains(common::HexToAddress("0xcc")));
}

TEST(GenesisAllocTest, ErrorsLeaveItUnchanged) {
  GenesisAlloc alloc;
  alloc[common::HexToAddress("0x01")].Balance = math::BigInt(1);
  // Kept for comparison after each failed read: the entry for 0x01 must survive and no new one may
  // appear.
  const GenesisAlloc before = alloc;

  Error err = alloc.UnmarshalJSON(R"({"00000000000000000000000000000000000000c":{"balance":"5"}})");
  ASSERT_TRUE(err);
  // The key is one digit short of an address's 40. The expected message is taken from
  // UnprefixedAddress itself, so this test fixes only that the map passes it on, not its wording.
  common::UnprefixedAddress probe;
  EXPECT_EQ(err.message(), probe.UnmarshalText("00000000000000000000000000000000000000c").message());
  EXPECT_EQ(alloc, before);

  // Here the key is well formed and the account is at fault; its own message comes out unchanged.
  err = alloc.UnmarshalJSON(R"({"00000000000000000000000000000000000000cc":{}})");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "missing required field 'balance' for GenesisAccount");
  EXPECT_EQ(alloc, before);
}

TEST(GenesisAllocTest, DecodeFromOtherValues) {
  const JsonRawMessage raw{R"({"0x00000000000000000000000000000000000000aa":{"balance":"0x10"}})"};
  // The result is true on success, the reverse of the Error that UnmarshalJSON returns.
  auto alloc = DecodeGenesisAlloc(raw);
  ASSERT_TRUE(alloc) << alloc.error().message();
  EXPECT_EQ(alloc->at(common::HexToAddress("0xaa")).Balance, math::BigInt(16));

  std::map<std::string, std::map<std::string, std::string>> value;
  value["00000000000000000000000000000000000000dd"]["balance"] = "42";
  alloc = DecodeGenesisAlloc(value);
  ASSERT_TRUE(alloc);
  EXPECT_EQ(alloc->at(common::HexToAddress("0xdd")).Balance, math::BigInt(42));

  // The new account has a nonce but no balance, so the whole decode fails although the first
  // account is still complete.
  value["00000000000000000000000000000000000000ee"]["nonce"] = "1";
  alloc = DecodeGenesisAlloc(value);
  ASSERT_FALSE(alloc);
  EXPECT_EQ(alloc.error().message(), "missing required field 'balance' for GenesisAccount");

  EXPECT_FALSE(DecodeGenesisAlloc(JsonRawMessage{"[1]"}));
}

TEST(GenesisTest, JsonRoundTrip) {
  Genesis g;
  auto config = std::make_shared<chain::Config>();
  config->ChainName = "testnet";
  g.Config = config;
  g.Nonce = 66;
  g.Timestamp = 1700000000;
  g.ExtraData = {1, 2};
  g.GasLimit = 30000000;
  g.Difficulty = math::BigInt(131072);
  g.Coinbase = common::HexToAddress("0x05");
  g.Alloc[common::HexToAddress("0x01")].Balance = math::BigInt(1);
  g.AuRaSeal.assign(65, 0);
  g.BaseFee = math::BigInt(1000000000);
  // Zero is set on purpose, unlike BlobGasUsed, which stays unset: the text must show "0x0" for
  // one and null for the other, and reading must keep them apart.
  g.ExcessBlobGas = 0;

  auto text = g.MarshalJSON();
  ASSERT_TRUE(text) << text.error().message();
  // 66 is 0x42 and 1700000000 is 0x6553f100. Each searched piece spans several keys, so it also
  // fixes their order.
  EXPECT_NE(text->find(R"("nonce":"0x42","timestamp":"0x6553f100","extraData":"0x0102")"),
            std::string::npos)
      << *text;
  EXPECT_NE(text->find(R"("baseFeePerGas":"0x3b9aca00","blobGasUsed":null,"excessBlobGas":"0x0")"),
            std::string::npos)
      << *text;

  Genesis back;
  ASSERT_FALSE(back.UnmarshalJSON(*text));
  ASSERT_TRUE(back.Config);
  EXPECT_EQ(back.Config->ChainName, "testnet");
  EXPECT_EQ(back.Nonce, 66u);
  EXPECT_EQ(back.Timestamp, g.Timestamp);
  EXPECT_EQ(back.ExtraData, g.ExtraData);
  EXPECT_EQ(back.GasLimit, g.GasLimit);
  EXPECT_EQ(back.Difficulty, g.Difficulty);
  EXPECT_EQ(back.Coinbase, g.Coinbase);
  EXPECT_EQ(back.Alloc, g.Alloc);
  EXPECT_EQ(back.AuRaSeal, g.AuRaSeal);
  EXPECT_EQ(back.BaseFee, g.BaseFee);
  EXPECT_FALSE(back.BlobGasUsed);
  EXPECT_EQ(back.ExcessBlobGas, 0u);
  // Writing the record again and comparing the texts also covers keys that are not compared one by
  // one above.
  EXPECT_EQ(back.MarshalJSON().value(), *text);
}

TEST(GenesisTest, RequiredKeys) {
  // Each case leaves out one required key and supplies the other two, so the message must name the
  // one that is gone.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"difficulty":"1","alloc":{}})", "missing required field 'gasLimit' for Genesis"},
      {R"({"gasLimit":"1","alloc":{}})", "missing required field 'difficulty' for Genesis"},
      {R"({"gasLimit":"1","difficulty":"1"})", "missing required field 'alloc' for Genesis"},
  };
  for (const auto& [json, msg] : cases) {
    Genesis g;
    Error err = g.UnmarshalJSON(json);
    ASSERT_TRUE(err) << json;
    EXPECT_EQ(err.message(), msg);
  }
  Genesis g;
  // These three keys are enough: 0x1388 is 5000, 17179869184 is 2^34, and an empty alloc object
  // counts as present.
  ASSERT_FALSE(g.UnmarshalJSON(R"({"gasLimit":"0x1388","difficulty":"17179869184","alloc":{}})"));
  EXPECT_EQ(g.GasLimit, 5000u);
  EXPECT_EQ(g.Difficulty, math::BigInt::FromUint64(17179869184));
  EXPECT_FALSE(g.Config);
}

}  // namespace
}  // namespace ostrim::types
