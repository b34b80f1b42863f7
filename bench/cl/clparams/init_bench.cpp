// The start-up cost of the package: the bootstrap lists and the table of network records.

#include <benchmark/benchmark.h>

#include <chrono>

#include "cl/clparams/networks.h"

namespace {

// The whole init(), once, as the program pays it at start (cold caches included).
void BM_InitOnce(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ostrim::cl::clparams::init();
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}
BENCHMARK(BM_InitOnce)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The six network records with their fork schedules, warm.
void BM_BuildNetworkRecords(benchmark::State& state) {
  using namespace ostrim::cl::clparams;
  for (auto _ : state) {
    BeaconConfigMap m;
    m.emplace(NetworkType::MainnetNetwork, mainnetConfig());
    m.emplace(NetworkType::SepoliaNetwork, sepoliaConfig());
    m.emplace(NetworkType::GoerliNetwork, goerliConfig());
    m.emplace(NetworkType::HoleskyNetwork, holeskyConfig());
    m.emplace(NetworkType::GnosisNetwork, gnosisConfig());
    m.emplace(NetworkType::ChiadoNetwork, chiadoConfig());
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_BuildNetworkRecords)->Unit(benchmark::kMicrosecond);

void BM_ReadYaml(benchmark::State& state) {
  const std::string text = ostrim::cl::clparams::mainnetConfig().MarshalYAML();
  for (auto _ : state) {
    ostrim::cl::clparams::BeaconChainConfig c;
    benchmark::DoNotOptimize(c.UnmarshalYAML(text));
  }
}
BENCHMARK(BM_ReadYaml)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
