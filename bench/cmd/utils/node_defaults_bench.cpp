// Start-up cost of the node's configuration defaults. The init steps run once per process, so
// each is timed by a single-iteration benchmark, registered in start-up order so that every
// step finds its dependencies already made.

#include <benchmark/benchmark.h>

#include "cmd/snapshots/sync/patterns.h"
#include "cmd/utils/flags.h"
#include "commitment/commitment.h"
#include "eth/ethconfig/ethconfig.h"
#include "eth/gasprice/gaspricecfg/gaspricecfg.h"
#include "ethdb/cbor/cbor.h"
#include "kv/tables/tables.h"
#include "log/root.h"
#include "metrics/metrics.h"
#include "node/nodecfg/config.h"
#include "rpc/block_reference.h"
#include "rpc/rpc.h"
#include "rpc/subscription.h"
#include "shards/shards.h"
#include "state/wal_budget.h"

namespace {

using namespace ostrim;

// The step is a template argument, so each init gets its own instantiation, which the BENCHMARK
// macro can register like a plain function.
template <void (*Init)()>
void BM_FirstInit(benchmark::State& state) {
  for (auto _ : state) Init();
}

// Keeps the order of the single-step registrations below. The three prerequisites are left out, so
// init/all_again does not include what repeating them costs.
void allSteps() {
  kv::init();
  eth::gasprice::gaspricecfg::init();
  eth::ethconfig::init();
  ethdb::cbor::init();
  shards::init();
  commitment::init();
  state::init();
  rpc::init();
  cmd::utils::init();
  cmd::snapshots::sync::init();
}

void prerequisites() {
  log::init();
  metrics::init();
  node::nodecfg::init();
}

// Iterations(1) is essential here: a second turn would find the work done, and the average would
// hide the first call. Filtering out an earlier step also changes what a later one starts from.
BENCHMARK(BM_FirstInit<prerequisites>)->Name("init/prerequisites(log,metrics,nodecfg)")->Iterations(1);
BENCHMARK(BM_FirstInit<kv::init>)->Name("init/kv")->Iterations(1);
BENCHMARK(BM_FirstInit<eth::gasprice::gaspricecfg::init>)->Name("init/gaspricecfg")->Iterations(1);
BENCHMARK(BM_FirstInit<eth::ethconfig::init>)->Name("init/ethconfig")->Iterations(1);
BENCHMARK(BM_FirstInit<ethdb::cbor::init>)->Name("init/cbor")->Iterations(1);
BENCHMARK(BM_FirstInit<shards::init>)->Name("init/shards")->Iterations(1);
BENCHMARK(BM_FirstInit<commitment::init>)->Name("init/commitment")->Iterations(1);
BENCHMARK(BM_FirstInit<state::init>)->Name("init/state")->Iterations(1);
BENCHMARK(BM_FirstInit<rpc::init>)->Name("init/rpc")->Iterations(1);
BENCHMARK(BM_FirstInit<cmd::utils::init>)->Name("init/cmd_utils")->Iterations(1);
BENCHMARK(BM_FirstInit<cmd::snapshots::sync::init>)->Name("init/snapshots_sync")->Iterations(1);
// Once everything is made, a repeated call is what every later caller pays.
BENCHMARK(BM_FirstInit<allSteps>)->Name("init/all_again");

void BM_TableSetsReinit(benchmark::State& state) {
  for (auto _ : state) {
    // The set is built inside the loop, so the time covers building it as well as reinit().
    kv::TableSets s = kv::builtinTableSets();
    kv::reinit(s);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_TableSetsReinit);

void BM_NewID(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(rpc::NewID());
}
BENCHMARK(BM_NewID);

void BM_BlockReferenceDecode(benchmark::State& state) {
  // The raw literals keep their JSON quotes. By index: 0 a tag, 1 a bare number, 2 a quoted hex
  // number, 3 an object with a number, 4 a quoted 32-byte hash.
  const std::string_view inputs[] = {
      R"("latest")", "12345", R"("0x1b4")", R"({"blockNumber":"0x1b4"})",
      R"("0x56e81f171bcc55a6ff8345e692c0f86e5b48e01b996cadc001622fb5e363b421")"};
  const std::string_view raw = inputs[state.range(0)];
  for (auto _ : state) {
    rpc::BlockReference r;
    benchmark::DoNotOptimize(r.UnmarshalJSON(raw));
  }
}
// Both ends are included, giving five runs. The range must stay in step with the inputs array,
// which is indexed without a bounds check.
BENCHMARK(BM_BlockReferenceDecode)->DenseRange(0, 4);

}  // namespace

BENCHMARK_MAIN();
