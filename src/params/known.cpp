// Everything the package builds at start, in one place so that the order is plain.

#include <utility>

#include "params/chainspec.h"
#include "params/init.h"
#include "params/networks.h"
#include "params/protocol_params.h"
#include "params/snapshot_config.h"
#include "params/test_configs.h"
#include "params/version.h"

namespace ostrim::params {

namespace {

using chain::Config;
using chain::ForkValue;

// Sets every listed fork of cfg to 0.
template <class... F>
void forksAtZero(Config& cfg, F... fields) {
  ((cfg.*fields = ForkValue(chain::JsonBigInt(0))), ...);
}

ConfigPtr makeAllForksEthash() {
  auto c = std::make_shared<Config>();
  c->ChainID = chain::JsonBigInt(1337);
  c->Consensus = std::string(chain::EtHashConsensus);
  // The list mixes block forks, time forks and the terminal total difficulty; one helper serves
  // them all because each field takes a ForkValue. A fork left out keeps the value a new Config
  // gives it.
  forksAtZero(*c, &Config::HomesteadBlock, &Config::TangerineWhistleBlock,
              &Config::SpuriousDragonBlock, &Config::ByzantiumBlock, &Config::ConstantinopleBlock,
              &Config::PetersburgBlock, &Config::IstanbulBlock, &Config::MuirGlacierBlock,
              &Config::BerlinBlock, &Config::LondonBlock, &Config::ArrowGlacierBlock,
              &Config::GrayGlacierBlock, &Config::ShanghaiTime, &Config::CancunTime,
              &Config::TerminalTotalDifficulty);
  // Goes with the terminal total difficulty of 0 set above: the genesis block already reaches it,
  // so the flag and the number must be changed together.
  c->TerminalTotalDifficultyPassed = true;
  c->Ethash = chain::EthashConfig{};
  return c;
}

// Homestead through London, Muir Glacier included.
void throughLondon(Config& c) {
  // Arrow Glacier and everything later are left out on purpose of the name: callers that want them
  // must set them themselves. A fork added here reaches the clique, Berlin and AuRa configurations
  // at once.
  forksAtZero(c, &Config::HomesteadBlock, &Config::TangerineWhistleBlock,
              &Config::SpuriousDragonBlock, &Config::ByzantiumBlock, &Config::ConstantinopleBlock,
              &Config::PetersburgBlock, &Config::IstanbulBlock, &Config::MuirGlacierBlock,
              &Config::BerlinBlock, &Config::LondonBlock);
}

ConfigPtr makeDevClique() {
  auto c = std::make_shared<Config>();
  // The same chain ID as the two Ethash configurations, so the ID alone does not tell these three
  // apart.
  c->ChainID = chain::JsonBigInt(1337);
  c->Consensus = std::string(chain::CliqueConsensus);
  throughLondon(*c);
  c->Clique = chain::CliqueConfig{.Period = 0, .Epoch = 30000};
  return c;
}

ConfigPtr makeBerlinEthash() {
  auto c = std::make_shared<Config>();
  c->ChainID = chain::JsonBigInt(1337);
  c->Consensus = std::string(chain::EtHashConsensus);
  throughLondon(*c);
  // Must follow throughLondon, which sets this fork to 0; cleared any earlier, it would be set
  // again. What remains is Homestead through Berlin.
  c->LondonBlock.reset();
  c->Ethash = chain::EthashConfig{};
  return c;
}

ConfigPtr makeLondonAura() {
  auto c = std::make_shared<Config>();
  c->ChainID = chain::JsonBigInt(1);
  c->Consensus = std::string(chain::AuRaConsensus);
  throughLondon(*c);
  // The engine's settings object is present but holds only its defaults.
  c->Aura = chain::AuRaConfig{};
  return c;
}

// Everything that is built together and lives together. The accessors return references to these
// members, so the object must stay in place once it is built. The configurations are held as
// pointers to const, which keeps holders of a shared copy from changing them.
struct Known {
  ConfigPtr mainnet, holesky, sepolia, goerli;
  ConfigPtr allForksEthash, devClique;
  ConfigPtr mumbai, amoy, borMainnet, borDevnet, gnosis, chiado;
  ConfigPtr berlinEthash, londonAura;
  chain::Rules berlinRules;
  ConsensusSnapshotConfig cliqueSnapshot;
};

// Each readChainSpec call either gives a configuration or ends the process, so no network pointer
// is null in the result.
Known build() {
  Known k;
  k.mainnet = readChainSpec("chainspecs/mainnet.json");
  k.holesky = readChainSpec("chainspecs/holesky.json");
  k.sepolia = readChainSpec("chainspecs/sepolia.json");
  k.goerli = readChainSpec("chainspecs/goerli.json");
  k.allForksEthash = makeAllForksEthash();
  k.devClique = makeDevClique();
  k.mumbai = readChainSpec("chainspecs/mumbai.json");
  k.amoy = readChainSpec("chainspecs/amoy.json");
  k.borMainnet = readChainSpec("chainspecs/bor-mainnet.json");
  k.borDevnet = readChainSpec("chainspecs/bor-devnet.json");
  k.gnosis = readChainSpec("chainspecs/gnosis.json");
  k.chiado = readChainSpec("chainspecs/chiado.json");
  k.berlinEthash = makeBerlinEthash();
  k.londonAura = makeLondonAura();
  // Needs berlinEthash from the lines above; the arguments are block 0 and time 0.
  k.berlinRules = k.berlinEthash->Rules(0, 0);
  // DBPath is filled in although InMemory is true, because NewSnapshotConfig derives the path
  // without looking at that flag.
  k.cliqueSnapshot = NewSnapshotConfig(10, 1024, 16384, true, "");
  return k;
}

// Built on first use (init() makes that the start of the program), then read-only.
const Known& known() {
  // The language makes concurrent first callers wait until build has finished. Nothing that build
  // calls may use the accessors below, since that would enter this initialization again while it
  // is still running.
  static const Known k = build();
  return k;
}

}  // namespace

// The first call to an accessor of Known builds the whole set, so asking for mainnet also reads
// chiado, and a broken file of another network ends the process here too. Later calls only return
// a reference.
const ConfigPtr& MainnetChainConfig() { return known().mainnet; }
const ConfigPtr& HoleskyChainConfig() { return known().holesky; }
const ConfigPtr& SepoliaChainConfig() { return known().sepolia; }
const ConfigPtr& GoerliChainConfig() { return known().goerli; }
const ConfigPtr& MumbaiChainConfig() { return known().mumbai; }
const ConfigPtr& AmoyChainConfig() { return known().amoy; }
const ConfigPtr& BorMainnetChainConfig() { return known().borMainnet; }
const ConfigPtr& BorDevnetChainConfig() { return known().borDevnet; }
const ConfigPtr& GnosisChainConfig() { return known().gnosis; }
const ConfigPtr& ChiadoChainConfig() { return known().chiado; }

const ConfigPtr& AllForksEthashTestConfig() { return known().allForksEthash; }
const ConfigPtr& DevCliqueConfig() { return known().devClique; }
const ConfigPtr& BerlinEthashTestConfig() { return known().berlinEthash; }
const ConfigPtr& LondonAuraTestConfig() { return known().londonAura; }
const chain::Rules& BerlinTestRules() { return known().berlinRules; }
const ConsensusSnapshotConfig& CliqueSnapshotDefaults() { return known().cliqueSnapshot; }

// The comparison is case-sensitive: "mainnet" is found, "Mainnet" gives nullptr. The result is a
// shared pointer of the caller's own to the same configuration, not a copy of it. Of the
// configurations made in code, only the clique one can be reached by name.
ConfigPtr ChainConfigByChainName(std::string_view name) {
  const Known& k = known();
  // Holds addresses of the pointers, so building the table on each call touches no reference
  // counts; only the match is copied.
  const std::pair<std::string_view, const ConfigPtr*> table[] = {
      {"mainnet", &k.mainnet},       {"holesky", &k.holesky},
      {"sepolia", &k.sepolia},       {"goerli", &k.goerli},
      {"mumbai", &k.mumbai},         {"amoy", &k.amoy},
      {"bor-mainnet", &k.borMainnet}, {"bor-devnet", &k.borDevnet},
      {"gnosis", &k.gnosis},         {"chiado", &k.chiado},
      {"dev", &k.devClique},
  };
  for (const auto& [n, cfg] : table) {
    if (n == name) return *cfg;
  }
  return nullptr;
}

const math::BigInt& DifficultyBoundDivisor() {
  static const math::BigInt v(2048);
  return v;
}

// 131072 is 64 * 2048, so at the smallest difficulty the division by the bound divisor is exact
// and gives 64.
const math::BigInt& MinimumDifficulty() {
  static const math::BigInt v(131072);
  return v;
}

// The results are dropped because the calls are made for the statics they initialize. A built-in
// specification that does not read therefore stops the program here, before other work depends on
// it.
void init() {
  (void)known();
  (void)DifficultyBoundDivisor();
  (void)MinimumDifficulty();
  (void)Version();
}

}  // namespace ostrim::params
