// Cost of one record: dropped by a level filter, and written in each format to /dev/null.
// Allocations are counted by replacing the global operator new in this binary.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "log/formats.h"
#include "log/handlers.h"
#include "log/logger.h"

namespace {
std::atomic<std::uint64_t> allocations{0};
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t n) { return operator new(n); }
// Not inlined: the compiler would otherwise pair the inlined free() with operator new and warn.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace ostrim::log;

class DevNull {
 public:
  DevNull() : fd_(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
  ~DevNull() { ::close(fd_); }
  WriterPtr writer() const { return FdWriter(fd_); }

 private:
  int fd_;
};

// Reports allocations per iteration next to the time.
class AllocCounter {
 public:
  explicit AllocCounter(benchmark::State& state) : state_(state), start_(allocations.load()) {}
  ~AllocCounter() {
    state_.counters["allocs/record"] = benchmark::Counter(
        static_cast<double>(allocations.load() - start_), benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& state_;
  std::uint64_t start_;
};

void logTypicalRecord(const Logger& l, Lvl lvl) {
  l.write(lvl, "Downloaded snapshot segment", "segment", 42, "peer",
                             "enode://abc@10.0.0.1:30303", "elapsed", 1.25, "ok", true);
}

void BM_DroppedByLevelFilter(benchmark::State& state) {
  DevNull null;
  const LoggerPtr l = NewLogger(LvlFilterHandler(LvlWarn, StreamHandler(null.writer(),
                                                                        TerminalFormatNoColor())));
  AllocCounter count(state);
  for (auto _ : state) logTypicalRecord(*l, LvlInfo);
}
BENCHMARK(BM_DroppedByLevelFilter);

// A grandchild of a logger whose filter drops the record: each level forwards the question.
void BM_DroppedByLevelFilterThroughChildren(benchmark::State& state) {
  DevNull null;
  const LoggerPtr root = NewLogger(LvlFilterHandler(LvlWarn, StreamHandler(null.writer(),
                                                                           TerminalFormatNoColor())));
  const LoggerPtr l = root->New("component", "sync")->New("stage", 3);
  AllocCounter count(state);
  for (auto _ : state) logTypicalRecord(*l, LvlDebug);
}
BENCHMARK(BM_DroppedByLevelFilterThroughChildren);

// A record already built, handed to the level filter directly (what a handler pays).
void BM_DroppedRecordInFilterHandler(benchmark::State& state) {
  DevNull null;
  const HandlerPtr h = LvlFilterHandler(LvlWarn, StreamHandler(null.writer(), TerminalFormatNoColor()));
  Record r;
  r.lvl = LvlInfo;
  r.msg = "Downloaded snapshot segment";
  r.ctx = {"segment", 42, "peer", "enode://abc@10.0.0.1:30303"};
  AllocCounter count(state);
  for (auto _ : state) benchmark::DoNotOptimize(h->Log(r));
}
BENCHMARK(BM_DroppedRecordInFilterHandler);

void writeInFormat(benchmark::State& state, FormatPtr f) {
  DevNull null;
  const LoggerPtr l = NewLogger(LvlFilterHandler(LvlInfo, StreamHandler(null.writer(), std::move(f))));
  AllocCounter count(state);
  for (auto _ : state) logTypicalRecord(*l, LvlInfo);
}

void BM_WrittenTerminal(benchmark::State& state) { writeInFormat(state, TerminalFormatNoColor()); }
void BM_WrittenTerminalColour(benchmark::State& state) { writeInFormat(state, TerminalFormat()); }
void BM_WrittenJson(benchmark::State& state) { writeInFormat(state, JsonFormat()); }
BENCHMARK(BM_WrittenTerminal);
BENCHMARK(BM_WrittenTerminalColour);
BENCHMARK(BM_WrittenJson);

}  // namespace

BENCHMARK_MAIN();
