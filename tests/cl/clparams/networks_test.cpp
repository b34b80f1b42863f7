/*
 * Checks the built-in network records, the fork maps derived from them and the table that names
 * their fields. Versions are compared as four-byte keys, and a record's maps are rebuilt from its
 * version and epoch fields by InitializeForkSchedule. The field table must follow one naming rule
 * with listed exceptions. Where the published files are present, they are read over a copy of each
 * record, and only the listed parameters may change.
 */
#include "cl/clparams/networks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cl/clparams/config_fields.h"
#include "cl/utils/bytes.h"

namespace ostrim::cl::clparams {
namespace {

using common::Bytes4;
using utils::Uint32ToBytes4;

// Lets a version be written as one number whose hex digits are its bytes: 0x01017000 is 01 01 70
// 00.
Bytes4 b4(std::uint32_t v) { return Uint32ToBytes4(v); }

TEST(Uint32ToBytes4, MostSignificantByteFirst) {
  // Both conversions have to work at compile time, so a wrong byte order stops the build.
  static_assert(Uint32ToBytes4(0x01020304) == Bytes4({1, 2, 3, 4}));
  static_assert(utils::Bytes4ToUint32(Bytes4({0x90, 0, 0, 0x69})) == 0x90000069);
  EXPECT_EQ(b4(0x0a000000).Hex(), "0x0a000000");
}

TEST(ForkSchedule, MainNetwork) {
  const BeaconChainConfig c = mainnetConfig();
  // Each version maps to the epoch at which its fork starts; the genesis version starts at 0.
  const ForkVersionMap want{{b4(0x00000000), 0},
                            {b4(0x01000000), 74240},
                            {b4(0x02000000), 144896},
                            {b4(0x03000000), 194048},
                            {b4(0x04000000), 269568}};
  EXPECT_EQ(c.ForkVersionSchedule, want);
  const ForkNameMap names{{b4(0x00000000), "phase0"},
                          {b4(0x01000000), "altair"},
                          {b4(0x02000000), "bellatrix"},
                          {b4(0x03000000), "capella"},
                          {b4(0x04000000), "deneb"}};
  EXPECT_EQ(c.ForkVersionNames, names);
}

TEST(ForkSchedule, HoleskyForksAtGenesisKeepTheirOwnVersions) {
  const BeaconChainConfig c = holeskyConfig();
  // Three forks share epoch 0. The map is keyed by version, not by epoch, so all of them keep an
  // entry.
  const ForkVersionMap want{{b4(0x01017000), 0},
                            {b4(0x02017000), 0},
                            {b4(0x03017000), 0},
                            {b4(0x04017000), 256},
                            {b4(0x05017000), 29696}};
  EXPECT_EQ(c.ForkVersionSchedule, want);
  EXPECT_EQ(c.ForkVersionNames.at(b4(0x01017000)), "phase0");
}

TEST(ForkSchedule, ASharedVersionKeepsTheLaterFork) {
  BeaconChainConfig c = mainnetConfig();
  c.DenebForkVersion = c.CapellaForkVersion;
  c.AltairForkVersion = c.GenesisForkVersion;
  // The maps do not follow the fields by themselves and have to be rebuilt after a version
  // changes. Five forks now use three versions: Genesis with Altair, Bellatrix alone, and Capella
  // with Deneb.
  c.InitializeForkSchedule();
  EXPECT_EQ(c.ForkVersionSchedule.size(), 3u);
  // Deneb's epoch replaces Capella's 194048 under the shared key, and its name replaces Capella's
  // in the same way.
  EXPECT_EQ(c.ForkVersionSchedule.at(b4(0x03000000)), 269568u);
  EXPECT_EQ(c.ForkVersionNames.at(b4(0x03000000)), "deneb");
  EXPECT_EQ(c.ForkVersionSchedule.at(b4(0x00000000)), 74240u);
  EXPECT_EQ(c.ForkVersionNames.at(b4(0x00000000)), "altair");
  // Filled anew: versions no longer in use drop out.
  EXPECT_FALSE(c.ForkVersionSchedule.contains(b4(0x04000000)));
}

TEST(NetworkRecords, ValuesOtherNetworksRelyOn) {
  const BeaconChainConfig goerli = goerliConfig();
  EXPECT_EQ(goerli.ConfigName, "prater");
  EXPECT_EQ(goerli.PresetBase, "mainnet");
  EXPECT_EQ(goerli.MinGenesisActiveValidatorCount, 16384u);

  const BeaconChainConfig gnosis = gnosisConfig();
  EXPECT_EQ(gnosis.MaxBlobsPerBlock, 6u);
  EXPECT_EQ(gnosis.ProposerScoreBoost, 40u);
  EXPECT_EQ(gnosis.SlotsPerEpoch, 16u);
  // Far beyond 64 bits, which is why the difficulty is held as decimal text.
  EXPECT_EQ(gnosis.TerminalTotalDifficulty, "8626000000000000000000058750000000000000000000");

  const BeaconChainConfig mainnet = mainnetConfig();
  EXPECT_EQ(mainnet.FarFutureEpoch, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(mainnet.JustificationBitsLength, 0u);
  EXPECT_EQ(mainnet.MaxBlobGasPerBlock, 786432u);
  // This domain and the next have no text form, so the round trips and the published files cannot
  // check them.
  EXPECT_EQ(mainnet.DomainApplicationBuilder, b4(0x00000001));
  EXPECT_EQ(mainnet.DomainBLSToExecutionChange, b4(0x0a000000));
  EXPECT_EQ(mainnet.DomainRandao, b4(0x02000000));
  // MainnetBeaconConfig gives the record before its fork maps are filled; mainnetConfig gives it
  // with them.
  EXPECT_TRUE(MainnetBeaconConfig().ForkVersionSchedule.empty());
}

TEST(NetworkRecords, EveryNetworkHasTheMainNetworkDomains) {
  for (const auto& [network, c] : BeaconConfigs()) {
    SCOPED_TRACE(c.ConfigName);
    EXPECT_EQ(c.DomainBeaconAttester, b4(0x01000000));
    EXPECT_EQ(c.DomainBlobSideCar, b4(0x00000000));
    EXPECT_EQ(c.DomainContributionAndProof, b4(0x09000000));
    EXPECT_EQ(c.DomainApplicationMask, b4(0x00000001));
  }
}

TEST(BeaconConfigs, OneFilledRecordPerNetwork) {
  init();
  const BeaconConfigMap& m = BeaconConfigs();
  const std::map<NetworkType, BeaconChainConfig (*)()> want{
      {NetworkType::MainnetNetwork, mainnetConfig}, {NetworkType::SepoliaNetwork, sepoliaConfig},
      {NetworkType::GoerliNetwork, goerliConfig},   {NetworkType::HoleskyNetwork, holeskyConfig},
      {NetworkType::GnosisNetwork, gnosisConfig},   {NetworkType::ChiadoNetwork, chiadoConfig},
  };
  // With equal sizes and every wanted key found below, the map can hold no further network.
  ASSERT_EQ(m.size(), want.size());
  for (const auto& [network, make] : want) {
    const BeaconChainConfig& c = m.at(network);
    SCOPED_TRACE(c.ConfigName);
    EXPECT_EQ(c, make());
    // The enumerator's number is the chain ID itself, so a new network needs its real ID there.
    EXPECT_EQ(c.DepositChainID, static_cast<std::uint64_t>(network));
    // Forks that share a version collapse into one entry, so five entries mean that all five
    // versions differ.
    EXPECT_EQ(c.ForkVersionSchedule.size(), 5u);
  }
  // The same object comes back on every call, so references to its records do not go stale between
  // calls.
  EXPECT_EQ(&BeaconConfigs(), &m);
}

TEST(ConfigFields, NamesFollowTheSpecificationWordsOfTheMember) {
  // Upper case with words joined by underscores, except the names fixed by published files.
  const std::map<std::string_view, std::pair<std::string_view, std::string_view>> exceptions{
      {"BLSWithdrawalPrefixByte", {"BLS_WITHDRAWAL_PREFIX", "BLS_WITHDRAWAL_PREFIX"}},
      {"ETH1AddressWithdrawalPrefixByte",
       {"ETH1_ADDRESS_WITHDRAWAL_PREFIX", "ETH1AddressWithdrawalPrefixByte"}},
      {"DeprecatedSafeSlotsToImportOptimistically",
       {"SAFE_SLOTS_TO_IMPORT_OPTIMISTICALLY", "SAFE_SLOTS_TO_IMPORT_OPTIMISTICALLY"}},
      {"WhistleBlowerRewardQuotient",
       {"WHISTLEBLOWER_REWARD_QUOTIENT", "WHISTLEBLOWER_REWARD_QUOTIENT"}},
      {"DomainBlobSideCar", {"DOMAIN_BLOB_SIDECAR", "DOMAIN_BLOB_SIDECAR"}},
  };
  // Turns a member name into upper case words. An underscore goes before a capital that follows a
  // lower case letter or digit, or that ends a run of capitals and begins a word.
  // "DomainBLSToExecutionChange" becomes DOMAIN_BLS_TO_EXECUTION_CHANGE: 'B' follows 'n', and 'T'
  // stands between 'S' and 'o'.
  auto snake = [](std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
      const char c = name[i];
      const bool upper = c >= 'A' && c <= 'Z';
      const bool prevLowerOrDigit = i > 0 && ((name[i - 1] >= 'a' && name[i - 1] <= 'z') ||
                                              (name[i - 1] >= '0' && name[i - 1] <= '9'));
      // The length test comes before name[i + 1] is read. A capital at the very end gets no
      // underscore here, so "DepositChainID" gives DEPOSIT_CHAIN_ID.
      const bool acronymEnd = i > 0 && i + 1 < name.size() && name[i - 1] >= 'A' &&
                              name[i - 1] <= 'Z' && name[i + 1] >= 'a' && name[i + 1] <= 'z';
      if (upper && (prevLowerOrDigit || acronymEnd)) out += '_';
      out += static_cast<char>(upper || !(c >= 'a' && c <= 'z') ? c : c - 'a' + 'A');
    }
    return out;
  };
  std::size_t keyed = 0;
  for (const ConfigField& f : kConfigFields) {
    SCOPED_TRACE(f.name);
    // A field without a YAML name must lack the JSON name too, so both forms leave out the same
    // fields.
    if (f.yaml.empty()) {
      EXPECT_TRUE(f.json.empty());
      continue;
    }
    ++keyed;
    // The pair holds the YAML name, then the JSON name. The rule alone would give
    // WHISTLE_BLOWER_REWARD_QUOTIENT or DOMAIN_BLOB_SIDE_CAR for two of these members.
    if (const auto it = exceptions.find(f.name); it != exceptions.end()) {
      EXPECT_EQ(f.yaml, it->second.first);
      EXPECT_EQ(f.json, it->second.second);
    } else {
      EXPECT_EQ(f.yaml, snake(f.name));
      EXPECT_EQ(f.json, f.yaml);
    }
  }
  // The ten left over are the ones the text round trips have to clear.
  EXPECT_EQ(keyed, 127u - 10u);
}

// Published preset and configuration files, read over the built-in record: every parameter they
// share agrees, apart from the few the built-in records keep on purpose.
std::string readFile(const std::filesystem::path& p) {
  // A file that cannot be opened reads as empty text, so the caller asserts that it exists first.
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> differingJsonKeys(const BeaconChainConfig& a, const BeaconChainConfig& b) {
  // The json type sorts its keys, so the result is in alphabetical order, and the expected lists
  // below must be as well.
  const auto ja = nlohmann::json::parse(a.MarshalJSON().value());
  const auto jb = nlohmann::json::parse(b.MarshalJSON().value());
  std::vector<std::string> out;
  for (const auto& [k, v] : ja.items()) {
    // at() throws for a missing key; that cannot happen here, as both records write the same set
    // of names.
    if (jb.at(k) != v) out.push_back(k);
  }
  return out;
}

TEST(NetworkRecords, AgreeWithThePublishedConfigurationFiles) {
  const std::filesystem::path src = std::filesystem::path(OSTRIM_SHARED_DATA) / "sources";
  if (!std::filesystem::exists(src)) GTEST_SKIP() << "no " << src;
  const std::string specs = "ethereum__consensus-specs/4afe39822c9a/";
  const std::string gnosisPreset = "gnosischain__specs/1b0550437161/consensus/preset/gnosis/";
  // Files are applied in the listed order and a later one overrides an earlier one, so presets
  // come before the network's own configuration. The differences name the parameters where the
  // built-in record departs from the files.
  const struct {
    const char* name;
    BeaconChainConfig (*make)();
    std::vector<std::string> files;
    std::vector<std::string> differences;
  } cases[] = {
      {"mainnet",
       mainnetConfig,
       {specs + "presets/mainnet/phase0.yaml", specs + "presets/mainnet/altair.yaml",
        specs + "presets/mainnet/bellatrix.yaml", specs + "presets/mainnet/capella.yaml",
        specs + "presets/mainnet/deneb.yaml", specs + "configs/mainnet.yaml"},
       {}},
      {"sepolia", sepoliaConfig, {"eth-clients__sepolia/129de385d8bb/metadata/config.yaml"}, {}},
      {"goerli", goerliConfig, {"eth-clients__goerli/e3c0766b1cf5/prater/config.yaml"}, {}},
      {"holesky", holeskyConfig, {"eth-clients__holesky/8aec65f11f0c/metadata/config.yaml"}, {}},
      // The gnosis networks' records keep the main network's preset name and blob limit.
      {"gnosis",
       gnosisConfig,
       {gnosisPreset + "phase0.yaml", gnosisPreset + "altair.yaml", gnosisPreset + "bellatrix.yaml",
        gnosisPreset + "capella.yaml", gnosisPreset + "deneb.yaml",
        "gnosischain__configs/b88a0a883a88/mainnet/config.yaml"},
       {"MAX_BLOBS_PER_BLOCK", "PRESET_BASE"}},
      {"chiado",
       chiadoConfig,
       {gnosisPreset + "phase0.yaml", gnosisPreset + "altair.yaml", gnosisPreset + "bellatrix.yaml",
        gnosisPreset + "capella.yaml", gnosisPreset + "deneb.yaml",
        "gnosischain__configs/b88a0a883a88/chiado/config.yaml"},
       // Chiado also keeps the main network's withdrawal limits.
       {"MAX_BLOBS_PER_BLOCK", "MAX_VALIDATORS_PER_WITHDRAWALS_SWEEP",
        "MAX_WITHDRAWALS_PER_PAYLOAD", "PRESET_BASE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BeaconChainConfig built = c.make();
    // Starting from a copy means that a parameter the files do not mention stays equal, so only
    // shared ones can show up as differences.
    BeaconChainConfig read = built;
    for (const std::string& f : c.files) {
      SCOPED_TRACE(f);
      ASSERT_TRUE(std::filesystem::exists(src / f));
      // Each file adds to the same record; values from earlier files remain unless this one sets
      // them.
      ASSERT_FALSE(read.UnmarshalYAML(readFile(src / f)));
    }
    EXPECT_EQ(differingJsonKeys(built, read), c.differences);
  }
}

}  // namespace
}  // namespace ostrim::cl::clparams
