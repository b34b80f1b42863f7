/*
 * Exercises the JSON and YAML text forms of the network parameter record. The built-in networks
 * are written out and read back into a fresh record, then compared after clearing the fields that
 * have no text name. Other cases fix the exact output, the looser input that is accepted, and the
 * error messages. Refused input must leave the target record exactly as it was, so those cases
 * start from a filled record and compare it afterwards.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json_decode.h"
#include "base/json_marshal.h"
#include "cl/clparams/config_fields.h"
#include "cl/clparams/networks.h"

namespace ostrim::cl::clparams {
namespace {

// The fields without a text form, which a round trip cannot carry.
BeaconChainConfig withoutUnnamedFields(BeaconChainConfig c) {
  // A record read from text keeps its default values in these fields, so the expected side gets
  // the same defaults. The parameter is taken by value, which leaves the caller's record
  // untouched.
  const BeaconChainConfig zero;
  c.DomainApplicationBuilder = zero.DomainApplicationBuilder;
  c.DomainBLSToExecutionChange = zero.DomainBLSToExecutionChange;
  c.PruneSlasherStoragePeriod = 0;
  c.SlashingProtectionPruningEpochs = 0;
  // The fork maps are derived by InitializeForkSchedule; reading text does not fill them.
  c.ForkVersionSchedule.clear();
  c.ForkVersionNames.clear();
  c.DefaultFeeRecipient = zero.DefaultFeeRecipient;
  c.DefaultBuilderGasLimit = 0;
  c.MaxBuilderConsecutiveMissedSlots = 0;
  c.MaxBuilderEpochMissedSlots = 0;
  return c;
}

TEST(ConfigJson, WritesNamedParametersInFieldOrderAsStrings) {
  const std::string text = mainnetConfig().MarshalJSON().value();
  // ordered_json keeps the keys as written, so begin() is the first parameter in the text. The
  // plain json type would sort them by name.
  const auto doc = nlohmann::ordered_json::parse(text);
  // 127 fields less the ten without a text name, the same ten that withoutUnnamedFields clears.
  ASSERT_EQ(doc.size(), 117u);
  EXPECT_EQ(doc.begin().key(), "GENESIS_SLOT");
  EXPECT_EQ(doc["SLOTS_PER_EPOCH"], "32");
  EXPECT_EQ(doc["FAR_FUTURE_EPOCH"], "18446744073709551615");
  EXPECT_EQ(doc["TIMELY_HEAD_FLAG_INDEX"], "2");
  EXPECT_EQ(doc["BLS_WITHDRAWAL_PREFIX"], "0x00");
  // JSON and YAML use different names for this one field; the YAML test below expects
  // ETH1_ADDRESS_WITHDRAWAL_PREFIX.
  EXPECT_EQ(doc["ETH1AddressWithdrawalPrefixByte"], "0x01");
  EXPECT_FALSE(doc.contains("ETH1_ADDRESS_WITHDRAWAL_PREFIX"));
  EXPECT_EQ(doc["DENEB_FORK_VERSION"], "0x04000000");
  EXPECT_EQ(doc["DOMAIN_BEACON_ATTESTER"], "0x01000000");
  // Zero values are written in full width too, not left out.
  EXPECT_EQ(doc["DOMAIN_BLOB_SIDECAR"], "0x00000000");
  EXPECT_EQ(doc["TERMINAL_BLOCK_HASH"], "0x" + std::string(64, '0'));
  EXPECT_EQ(doc["TERMINAL_TOTAL_DIFFICULTY"], "58750000000000000000000");
  EXPECT_EQ(doc["DEPOSIT_CONTRACT_ADDRESS"], "0x00000000219ab540356cBB839Cbe05303d7705Fa");
  EXPECT_EQ(doc["SAFE_SLOTS_TO_IMPORT_OPTIMISTICALLY"], "0");
  // Through the generic writer the record writes itself.
  EXPECT_EQ(JsonMarshal(mainnetConfig()).value(), text);
}

TEST(ConfigJson, RoundTripsEveryNetwork) {
  for (const auto& [network, c] : BeaconConfigs()) {
    SCOPED_TRACE(c.ConfigName);
    // A new record for every network, so no value can carry over from the one before.
    BeaconChainConfig read;
    ASSERT_FALSE(JsonUnmarshal(c.MarshalJSON().value(), read));
    EXPECT_EQ(read, withoutUnnamedFields(c));
  }
}

TEST(ConfigJson, ReadsLikeGoWithQuotedNumbers) {
  BeaconChainConfig c;
  // Keys match without regard to case, unknown keys are skipped together with their nested values,
  // and null is no error. The hex prefix may be "0X", and a byte may have a single digit.
  ASSERT_FALSE(JsonUnmarshal(
      R"({"slots_per_epoch":"16","UNKNOWN":[1,{"a":2}],"SECONDS_PER_SLOT":null,
          "CONFIG_NAME":"x\u00e9","ALTAIR_FORK_VERSION":"0X0100ABCD","BLS_WITHDRAWAL_PREFIX":"0x7",
          "TERMINAL_BLOCK_HASH":"0x00000000000000000000000000000000000000000000000000000000000000ff"})",
      c));
  EXPECT_EQ(c.SlotsPerEpoch, 16u);
  EXPECT_EQ(c.SecondsPerSlot, 0u);
  // The JSON escape for code point E9 is stored as UTF-8, which takes the two bytes C3 A9.
  EXPECT_EQ(c.ConfigName, "x\xc3\xa9");
  EXPECT_EQ(c.AltairForkVersion, 0x0100abcdu);
  EXPECT_EQ(c.BLSWithdrawalPrefixByte, 7u);
  // Hash bytes keep their written order, so the final hex pair lands at the last index.
  EXPECT_EQ(c.TerminalBlockHash[31], 0xff);
}

TEST(ConfigJson, RefusedValuesLeaveTheRecordWhole) {
  // Several numbers lie one past their type's limit: 256 for uint8, 18446744073709551616 for
  // uint64 and 0x100000000 for four bytes. A null error means that any failure will do and its
  // wording is not compared.
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"SLOTS_PER_EPOCH":16})",
       "json: invalid use of ,string struct tag, trying to unmarshal unquoted value into uint64"},
      {R"({"SLOTS_PER_EPOCH":"sixteen"})",
       R"(json: invalid use of ,string struct tag, trying to unmarshal "sixteen" into uint64)"},
      {R"({"SLOTS_PER_EPOCH":"-1"})",
       "json: cannot unmarshal number -1 into Go struct field BeaconChainConfig.SLOTS_PER_EPOCH of "
       "type uint64"},
      {R"({"TIMELY_HEAD_FLAG_INDEX":"256"})",
       "json: cannot unmarshal number 256 into Go struct field "
       "BeaconChainConfig.TIMELY_HEAD_FLAG_INDEX of type uint8"},
      {R"({"SLOTS_PER_EPOCH":"18446744073709551616"})",
       "json: cannot unmarshal number 18446744073709551616 into Go struct field "
       "BeaconChainConfig.SLOTS_PER_EPOCH of type uint64"},
      {R"({"CONFIG_NAME":5})",
       "json: cannot unmarshal number into Go struct field BeaconChainConfig.CONFIG_NAME of type "
       "string"},
      {R"({"GENESIS_FORK_VERSION":"0x100000000"})",
       R"(invalid hex value "0x100000000" for 4-byte value)"},
      {R"({"DOMAIN_RANDAO":"0x0200"})", nullptr},
      {R"([1])", "json: cannot unmarshal array into Go value of type clparams.BeaconChainConfig"},
      {R"({"SLOTS_PER_EPOCH":"1")", "unexpected end of JSON input"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.json);
    // Starting from a filled record makes a partial write visible. In the last case
    // SLOTS_PER_EPOCH "1" is complete before the text breaks off, yet the record must still hold
    // 32.
    BeaconChainConfig c = mainnetConfig();
    const Error err = c.UnmarshalJSON(tc.json);
    ASSERT_TRUE(err);
    if (tc.error) {
      EXPECT_EQ(err.message(), tc.error);
    }
    EXPECT_EQ(c, mainnetConfig());
  }
}

TEST(ConfigYaml, RoundTripsEveryNetwork) {
  for (const auto& [network, c] : BeaconConfigs()) {
    SCOPED_TRACE(c.ConfigName);
    const std::string text = c.MarshalYAML();
    BeaconChainConfig read;
    ASSERT_FALSE(read.UnmarshalYAML(text)) << text;
    EXPECT_EQ(read, withoutUnnamedFields(c));
  }
  BeaconChainConfig odd;
  // Quotes, a tab, ": " and " #" all have a meaning in YAML, so the name survives only if the
  // writer quotes and escapes it. The last three bytes are one UTF-8 character.
  odd.ConfigName = "a \"quoted\"\tname: # not a comment \xe2\x82\xac";
  BeaconChainConfig read;
  ASSERT_FALSE(read.UnmarshalYAML(odd.MarshalYAML()));
  EXPECT_EQ(read.ConfigName, odd.ConfigName);
}

TEST(ConfigYaml, WritesOneLinePerNamedParameter) {
  const std::string text = mainnetConfig().MarshalYAML();
  EXPECT_TRUE(text.starts_with(
      "GENESIS_SLOT: 0\nGENESIS_EPOCH: 0\nFAR_FUTURE_EPOCH: 18446744073709551615\n"));
  // The line breaks on both sides make each search match a whole line, not the tail of a longer
  // name.
  EXPECT_NE(text.find("\nPRESET_BASE: \"mainnet\"\n"), std::string::npos);
  EXPECT_NE(text.find("\nETH1_ADDRESS_WITHDRAWAL_PREFIX: 0x01\n"), std::string::npos);
  EXPECT_NE(text.find("\nALTAIR_FORK_VERSION: 0x01000000\n"), std::string::npos);
  // Domains are written as quoted strings, while fork versions and prefix bytes are plain hex
  // numbers.
  EXPECT_NE(text.find("\nDOMAIN_RANDAO: \"0x02000000\"\n"), std::string::npos);
  // One line break per parameter, including the last, and no value that spans lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 117);
}

TEST(ConfigYaml, ReadsThePublishedFileStyle) {
  BeaconChainConfig c;
  // Mixes what hand-written files contain: a document marker, CRLF and LF endings, comments, a
  // doubled quote inside single quotes, unknown keys with nested or block values, and a last line
  // without a line break. None of it may raise an error.
  ASSERT_FALSE(
      c.UnmarshalYAML("---\r\n"
                      "# Extends the mainnet preset\r\n"
                      "PRESET_BASE: 'gnosis'\r\n"
                      "CONFIG_NAME: 'it''s'   # trailing comment\n"
                      "\n"
                      "SLOTS_PER_EPOCH: 0x10\n"
                      "TERMINAL_TOTAL_DIFFICULTY: 58750000000000000000000\n"
                      "DEPOSIT_CONTRACT_ADDRESS: 0x00000000219ab540356cBB839Cbe05303d7705Fa\n"
                      "BLOB_SCHEDULE:\n"
                      "  - EPOCH: 269568\n"
                      "    MAX_BLOBS_PER_BLOCK: 6\n"
                      "ALTAIR_FORK_VERSION: 0x01000064  # a fork version\n"
                      "DOMAIN_DEPOSIT: 0x03000000\n"
                      "SECONDS_PER_SLOT: ~\n"
                      "SOMETHING_NEW: [1, 2]\n"
                      "NOTES: |\n"
                      "  free text: here\n"
                      "ELECTRA_FORK_EPOCH: 18446744073709551615"));
  EXPECT_EQ(c.PresetBase, "gnosis");
  EXPECT_EQ(c.ConfigName, "it's");
  EXPECT_EQ(c.SlotsPerEpoch, 16u);
  // Too large for 64 bits, so the digits are kept as text.
  EXPECT_EQ(c.TerminalTotalDifficulty, "58750000000000000000000");
  EXPECT_EQ(c.DepositContractAddress, "0x00000000219ab540356cBB839Cbe05303d7705Fa");
  // The 6 in the document is nested under the unknown BLOB_SCHEDULE key and must not be taken for
  // the top-level parameter of that name.
  EXPECT_EQ(c.MaxBlobsPerBlock, 0u);
  EXPECT_EQ(c.AltairForkVersion, 0x01000064u);
  EXPECT_EQ(c.DomainDeposit.Hex(), "0x03000000");
  EXPECT_EQ(c.SecondsPerSlot, 0u);
}

TEST(ConfigYaml, RefusedInputLeavesTheRecordWhole) {
  // Messages carry the line of the offending entry, counted from 1. Quoting works the other way
  // round from JSON: here a quoted "32" is refused for a number, while the JSON form demands the
  // quotes.
  const struct {
    const char* yaml;
    const char* error;
  } cases[] = {
      {"SLOTS_PER_EPOCH: 32\nSECONDS_PER_SLOT: 12a\n",
       "yaml: line 2: cannot unmarshal value `12a` into uint64"},
      {"SLOTS_PER_EPOCH: \"32\"\n", "yaml: line 1: cannot unmarshal !!str `32` into uint64"},
      {"SLOTS_PER_EPOCH: -1\n", "yaml: line 1: cannot unmarshal value `-1` into uint64"},
      {"SLOTS_PER_EPOCH: 18446744073709551616\n",
       "yaml: line 1: cannot unmarshal value `18446744073709551616` into uint64"},
      {"GENESIS_FORK_VERSION: 0x100000000\n",
       "yaml: line 1: cannot unmarshal value `0x100000000` into clparams.ConfigForkVersion"},
      {"BLS_WITHDRAWAL_PREFIX: 256\n",
       "yaml: line 1: cannot unmarshal value `256` into clparams.ConfigByte"},
      {"SLOTS_PER_EPOCH: 1\nSLOTS_PER_EPOCH: 2\n",
       "yaml: line 2: mapping key \"SLOTS_PER_EPOCH\" already defined"},
      {"CONFIG_NAME: \"open\n", "yaml: line 1: found unterminated or malformed quoted scalar"},
      {"CONFIG_NAME: \"bad \\q escape\"\n",
       "yaml: line 1: found unterminated or malformed quoted scalar"},
      {"CONFIG_NAME: 'a' b\n", "yaml: line 1: did not find expected key"},
      {"JUST TEXT\n", "yaml: line 1: could not find expected ':'"},
      {"  SLOTS_PER_EPOCH: 1\n", "yaml: line 1: mapping values are not allowed in this context"},
      {"SLOTS_PER_EPOCH: [1]\n", "yaml: line 1: cannot unmarshal \"[1]\" into uint64"},
      {"DOMAIN_RANDAO: 0x0200\n", nullptr},
      {"A: 1\n---\nB: 2\n", "yaml: line 2: only one document is read"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.yaml);
    BeaconChainConfig c = mainnetConfig();
    const Error err = c.UnmarshalYAML(tc.yaml);
    ASSERT_TRUE(err);
    if (tc.error) {
      EXPECT_EQ(err.message(), tc.error);
    }
    EXPECT_EQ(c, mainnetConfig());
  }
}

}  // namespace
}  // namespace ostrim::cl::clparams
