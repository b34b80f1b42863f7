// The EVM benchmarks in state-test form (evm-benchmarks main and micro, London): the time of the
// contract call of each case, jump-destination analysis included as on a first call, the
// transaction set-up left out. Each iteration undoes its state changes through a snapshot, whose
// revert is part of the time. One benchmark per case, named "<file>/<data index>" where a file
// holds several.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "block_context.h"
#include "core/vm/evm.h"
#include "forks.h"
#include "json_values.h"
#include "memory_state.h"

namespace ostrim::vm::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct BenchCase {
  MemoryState state;
  chain::Rules rules;
  evmtypes::BlockContext block;
  common::Address sender;
  common::Address to;
  Bytes data;
  std::uint64_t gas = 0;
  u256::Int value;
};

void runCase(benchmark::State& st, BenchCase* c) {
  evmtypes::TxContext txc;
  txc.Origin = c->sender;
  Result<std::unique_ptr<EVM>> evm = EVM::New(c->block, txc, c->state, nullptr, c->rules, {});
  if (!evm) {
    st.SkipWithError(evm.error().message().c_str());
    return;
  }
  c->state.Prepare(c->rules, c->sender, c->block.Coinbase, &c->to, PrecompileAddresses(c->rules),
                   {});
  for (auto _ : st) {
    const int snapshot = c->state.Snapshot();
    CallResult r = (*evm)->Call(AccountRef(c->sender), c->to, c->data, c->gas, c->value, false);
    if (r.err) {
      st.SkipWithError(r.err.message().c_str());
      return;
    }
    benchmark::DoNotOptimize(r.output.data());
    c->state.RevertToSnapshot(snapshot);
  }
}

std::string field(const json& j, const char* key) {
  return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// Registers every London case of the file; the cases live until the process ends.
void registerFile(const fs::path& path, std::vector<std::unique_ptr<BenchCase>>& cases) {
  std::ifstream in(path);
  std::stringstream buf;
  buf << in.rdbuf();
  const json tests = json::parse(buf.str(), nullptr, false);
  if (tests.is_discarded() || !tests.is_object()) return;
  const std::optional<Fork> london = ForkByName("London");
  for (const auto& [name, t] : tests.items()) {
    if (!t.contains("post") || !t["post"].contains("London")) continue;
    const json& tx = t["transaction"];
    const json& posts = t["post"]["London"];
    for (const json& post : posts) {
      auto c = std::make_unique<BenchCase>();
      if (LoadAccounts(t["pre"], c->state)) continue;
      const std::size_t d = post["indexes"].value("data", 0u);
      const std::size_t g = post["indexes"].value("gas", 0u);
      const std::size_t v = post["indexes"].value("value", 0u);
      const auto sender = ParseAddress(field(tx, "sender"));
      const auto to = ParseAddress(field(tx, "to"));
      const auto data = ParseHexBytes(tx["data"][d].get<std::string>());
      const auto gas = ParseU64(tx["gasLimit"][g].get<std::string>());
      const auto value = ParseU256(tx["value"][v].get<std::string>());
      const auto coinbase = ParseAddress(field(t["env"], "currentCoinbase"));
      if (!sender || !to || !data || !gas || !value || !coinbase) continue;
      c->rules = london->rules;
      c->block = TestBlockContext();
      c->block.Coinbase = *coinbase;
      c->block.GasLimit = ParseU64(field(t["env"], "currentGasLimit")).value_or(0);
      c->block.BlockNumber = ParseU64(field(t["env"], "currentNumber")).value_or(0);
      c->block.Time = ParseU64(field(t["env"], "currentTimestamp")).value_or(0);
      c->block.BaseFee = ParseU256(field(t["env"], "currentBaseFee")).value_or(u256::Int(10));
      c->sender = *sender;
      c->to = *to;
      c->data = *data;
      c->gas = *gas;
      c->value = *value;
      const std::string label =
          posts.size() > 1 ? path.stem().string() + "/" + std::to_string(d) : path.stem().string();
      benchmark::RegisterBenchmark(label.c_str(), runCase, c.get())
          ->Unit(benchmark::kMicrosecond);
      cases.push_back(std::move(c));
    }
  }
}

}  // namespace
}  // namespace ostrim::vm::testing

int main(int argc, char** argv) {
  using namespace ostrim::vm::testing;
  StartEvm();
  std::vector<std::unique_ptr<BenchCase>> cases;
  for (const char* folder : {"main", "micro"}) {
    const std::filesystem::path dir =
        std::filesystem::path(OSTRIM_SHARED_DATA) / "vectors/evm-benchmarks" / folder;
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      if (e.path().extension() == ".json") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      try {
        registerFile(f, cases);
      } catch (const nlohmann::json::exception& e) {
        std::fprintf(stderr, "%s: %s\n", f.c_str(), e.what());
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
