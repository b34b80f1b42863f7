// The EVM benchmarks in state-test form (evm-benchmarks main and micro, London): the time of the
// contract call of each case, as the outermost frame of a fresh transaction on the pre-state.
// The EVM keeps code bitmaps from one call to the next, so the timed calls, which follow an
// untimed first one, find their code analysed, as a node's later calls of a contract do. The
// transaction set-up is left out: between iterations the state is rolled back to the snapshot
// taken before the call and the access list prepared again, outside the timed part. One
// benchmark per case, named "<test>/<data index>" where a file holds several. Each also reports
// ns_per_instr: the time of a call divided by the instructions it executes (counted once, by a
// traced call outside the timed runs).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

using nlohmann::json;

constexpr std::uint64_t kTxGas = 21000;
constexpr std::uint64_t kDataZeroGas = 4;
constexpr std::uint64_t kDataNonZeroGas = 16;

struct BenchCase {
  std::string name;
  json pre;
  Fork fork;
  evmtypes::BlockContext block;
  common::Address sender;
  common::Address to;
  Bytes input;
  std::uint64_t gas = 0;
  u256::Int value;
};

std::string text(const json& j, const char* key) {
  const auto it = j.find(key);
  return it == j.end() || !it->is_string() ? std::string() : it->get<std::string>();
}

// The cases of one file: one per post entry of the London fork. A file with one case is named
// after its test; otherwise "test/data index".
std::vector<BenchCase> readCases(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  const json tests = json::parse(buf.str(), nullptr, false);
  if (tests.is_discarded()) return {};
  std::vector<BenchCase> out;
  const std::optional<Fork> london = ForkByName("London");
  for (const auto& [name, t] : tests.items()) {
    const json& tx = t["transaction"];
    const json& env = t["env"];
    const Result<common::Address> sender = SenderOf(text(tx, "secretKey"));
    const auto to = ParseAddress(text(tx, "to"));
    if (!sender || !to || !t["post"].contains("London")) continue;
    const json& posts = t["post"]["London"];
    for (const auto& post : posts) {
      const std::size_t d = post["indexes"].value("data", 0u);
      const std::size_t g = post["indexes"].value("gas", 0u);
      const std::size_t v = post["indexes"].value("value", 0u);
      BenchCase c;
      c.name = posts.size() == 1 ? name : name + "/" + std::to_string(d);
      c.pre = t["pre"];
      c.fork = *london;
      c.block = TestBlockContext();
      c.block.Coinbase = ParseAddress(text(env, "currentCoinbase")).value_or(common::Address());
      c.block.GasLimit = ParseU64(text(env, "currentGasLimit")).value_or(0);
      c.block.BlockNumber = ParseU64(text(env, "currentNumber")).value_or(0);
      c.block.Time = ParseU64(text(env, "currentTimestamp")).value_or(0);
      c.block.BaseFee = ParseU256(text(env, "currentBaseFee")).value_or(u256::Int(10));
      c.sender = *sender;
      c.to = *to;
      c.input = ParseHexBytes(tx["data"][d].get<std::string>()).value_or(Bytes());
      c.value = ParseU256(tx["value"][v].get<std::string>()).value_or(u256::Int());
      // The transaction's gas less its intrinsic cost: what the call gets.
      std::uint64_t gas = ParseU64(tx["gasLimit"][g].get<std::string>()).value_or(0);
      std::uint64_t intrinsic = kTxGas;
      for (const std::uint8_t b : c.input) intrinsic += b == 0 ? kDataZeroGas : kDataNonZeroGas;
      c.gas = gas > intrinsic ? gas - intrinsic : 0;
      out.push_back(std::move(c));
    }
  }
  return out;
}

// Counts the instructions a call executes: every step the loop reports, the failing one too.
class StepCounter final : public EVMLogger {
 public:
  std::uint64_t steps = 0;
  void CaptureTxStart(std::uint64_t) override {}
  void CaptureTxEnd(std::uint64_t) override {}
  void CaptureStart(EVM*, const common::Address&, const common::Address&, bool, bool,
                    std::span<const std::uint8_t>, std::uint64_t, const u256::Int*,
                    std::span<const std::uint8_t>) override {}
  void CaptureEnd(std::span<const std::uint8_t>, std::uint64_t, const Error&) override {}
  void CaptureEnter(OpCode, const common::Address&, const common::Address&, bool, bool,
                    std::span<const std::uint8_t>, std::uint64_t, const u256::Int*,
                    std::span<const std::uint8_t>) override {}
  void CaptureExit(std::span<const std::uint8_t>, std::uint64_t, const Error&) override {}
  void CaptureState(std::uint64_t, OpCode, std::uint64_t, std::uint64_t, ScopeContext*,
                    std::span<const std::uint8_t>, int, const Error&) override {
    ++steps;
  }
  void CaptureFault(std::uint64_t, OpCode, std::uint64_t, std::uint64_t, ScopeContext*, int,
                    const Error&) override {}
};

// The instructions one call of the case executes, on a state of its own.
std::uint64_t countInstructions(const BenchCase& c, const evmtypes::TxContext& txc,
                                const std::vector<common::Address>& precompiles) {
  MemoryState state;
  if (LoadAccounts(c.pre, state)) return 0;
  StepCounter counter;
  Config cfg;
  cfg.Debug = true;
  cfg.Tracer = &counter;
  Result<std::unique_ptr<EVM>> evm = EVM::New(c.block, txc, state, nullptr, c.fork.rules, cfg);
  if (!evm) return 0;
  state.Prepare(c.fork.rules, c.sender, c.block.Coinbase, &c.to, precompiles, {});
  (void)(*evm)->Call(AccountRef(c.sender), c.to, c.input, c.gas, c.value, false);
  return counter.steps;
}

// The timed call, out of line so that a profiler can count it alone.
[[gnu::noinline]] CallResult timedCall(EVM& evm, const AccountRef& sender, const BenchCase& c) {
  return evm.Call(sender, c.to, c.input, c.gas, c.value, false);
}

void runCase(benchmark::State& st, const BenchCase& c) {
  MemoryState state;
  if (const Error err = LoadAccounts(c.pre, state)) {
    st.SkipWithError(err.message().c_str());
    return;
  }
  evmtypes::TxContext txc;
  txc.Origin = c.sender;
  txc.GasPrice = c.block.BaseFee.value_or(u256::Int());
  Result<std::unique_ptr<EVM>> evm = EVM::New(c.block, txc, state, nullptr, c.fork.rules, Config{});
  if (!evm) {
    st.SkipWithError(evm.error().message().c_str());
    return;
  }
  const std::vector<common::Address> precompiles = PrecompileAddresses(c.fork.rules);
  const AccountRef sender(c.sender);
  std::uint64_t gasUsed = 0;
  double seconds = 0;
  // One call first, untimed: the interpreter's frames are made on first use.
  state.Prepare(c.fork.rules, c.sender, c.block.Coinbase, &c.to, precompiles, {});
  const int warmup = state.Snapshot();
  (void)(*evm)->Call(sender, c.to, c.input, c.gas, c.value, false);
  state.RevertToSnapshot(warmup);
  for (auto _ : st) {
    state.Prepare(c.fork.rules, c.sender, c.block.Coinbase, &c.to, precompiles, {});
    const int snapshot = state.Snapshot();
    const auto start = std::chrono::steady_clock::now();
    const CallResult r = timedCall(**evm, sender, c);
    const auto end = std::chrono::steady_clock::now();
    state.RevertToSnapshot(snapshot);
    if (r.err) {
      st.SkipWithError(("call failed: " + r.err.message()).c_str());
      return;
    }
    gasUsed = c.gas - r.gasLeft;
    const double t = std::chrono::duration<double>(end - start).count();
    seconds += t;
    st.SetIterationTime(t);
  }
  const std::uint64_t instructions = countInstructions(c, txc, precompiles);
  if (instructions != 0 && st.iterations() != 0) {
    st.counters["ns_per_instr"] =
        seconds * 1e9 / (static_cast<double>(st.iterations()) * static_cast<double>(instructions));
  }
  st.counters["gas_used"] = static_cast<double>(gasUsed);
  st.counters["gas_rate"] = benchmark::Counter(static_cast<double>(gasUsed),
                                               benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace
}  // namespace ostrim::vm::testing

int main(int argc, char** argv) {
  using namespace ostrim::vm::testing;
  StartEvm();
  static std::vector<BenchCase> cases;
  const std::filesystem::path root =
      std::filesystem::path(OSTRIM_SHARED_DATA) / "vectors" / "evm-benchmarks";
  for (const char* group : {"main", "micro"}) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(root / group, ec)) {
      if (e.path().extension() == ".json") files.push_back(e.path());
    }
    std::ranges::sort(files);
    for (const auto& f : files) {
      for (BenchCase& c : readCases(f)) cases.push_back(std::move(c));
    }
  }
  if (cases.empty()) {
    std::fprintf(stderr, "no benchmark cases under %s\n", root.c_str());
    return 1;
  }
  for (const BenchCase& c : cases) {
    benchmark::RegisterBenchmark(c.name.c_str(), [&c](benchmark::State& st) { runCase(st, c); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
