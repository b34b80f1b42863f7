// What core's start-up costs: filling the system-contract code records (four bor allocations,
// their block allocations, the gnosis token code), and its parts.

#include <benchmark/benchmark.h>

#include "common/hexutil/hex.h"
#include "common/hexutility/init.h"
#include "common/init.h"
#include "common/math/constants.h"
#include "core/genesis_blocks.h"
#include "core/init.h"
#include "core/system_contracts.h"
#include "core/systemcontracts/code_records.h"
#include "crypto/curve_order.h"
#include "metrics/metrics.h"
#include "params/init.h"
#include "rlp/init.h"
#include "secp256k1/context.h"
#include "types/constants.h"

namespace {

using namespace ostrim;

void start() {
  // The initialiser of a function-local static runs once per process, so every benchmark can call
  // start() first and still work when a filter selects it alone. The calls stand before the timed
  // loops, which keeps this work out of the figures.
  static const bool done = [] {
    metrics::init();
    hexutility::init();
    hexutil::init();
    math::init();
    common::init();
    crypto::init();
    secp256k1::init();
    rlp::init();
    types::init();
    params::init();
    core::init();
    return true;
  }();
  (void)done;
}

void BM_FillSystemContractCodes(benchmark::State& state) {
  start();
  for (auto _ : state) {
    // A new record set each turn, so that every fill starts from an empty one; making and
    // destroying it is part of the time.
    core::systemcontracts::ChainCodes codes;
    core::fillSystemContractCodes(codes);
    benchmark::DoNotOptimize(codes);
  }
}
BENCHMARK(BM_FillSystemContractCodes)->Unit(benchmark::kMillisecond);

void BM_ReadBorMainnetAlloc(benchmark::State& state) {
  start();
  // One allocation read by itself, to be set against the whole fill above.
  for (auto _ : state) benchmark::DoNotOptimize(core::readPrealloc("allocs/bor_mainnet.json"));
}
BENCHMARK(BM_ReadBorMainnetAlloc)->Unit(benchmark::kMicrosecond);

void BM_MainnetGenesisBlock(benchmark::State& state) {
  start();
  // Handing the block to DoNotOptimize keeps the compiler from dropping a result nobody reads.
  for (auto _ : state) benchmark::DoNotOptimize(core::MainnetGenesisBlock());
}
BENCHMARK(BM_MainnetGenesisBlock)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
