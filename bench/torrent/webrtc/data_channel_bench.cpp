// One data channel between two of our peer connections on loopback: the rate of a one-way
// stream of 64 MiB written in 64 KiB writes (each one SCTP message, through DTLS and ICE).

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "torrent/webtorrent/webrtc/webrtc.h"

namespace torrent::webtorrent {
namespace {

constexpr std::size_t Total = 64 << 20;

// Hands one side's open channel from the open callback to the benchmark thread. The handler
// captures this, so the object must stay in place for as long as the callback can run.
struct Opened {
  std::mutex mu;
  std::condition_variable cv;
  DataChannelConnPtr conn;
  OnDataChannelOpen handler() {
    return [this](DataChannelConnPtr c, DataChannelContext) {
      std::lock_guard lk(mu);
      conn = std::move(c);
      cv.notify_all();
    };
  }
  // Returns null if no channel opened within 30 seconds. The predicate tests conn under mu, so an
  // open that came before the wait is not missed.
  DataChannelConnPtr wait() {
    std::unique_lock lk(mu);
    cv.wait_for(lk, std::chrono::seconds(30), [&] { return conn != nullptr; });
    return conn;
  }
};

void BM_DataChannelStream(benchmark::State& state) {
  WebRtcSettings settings;
  settings.localAddresses = {"127.0.0.1"};
  const auto stack = NewWebRtc(settings);
  Opened a, b;
  auto offer = stack->NewOffer({}, {}, "bench", {}, a.handler());
  auto answer = stack->NewAnsweringPeerConnection({}, {}, {offer->offer, "bench", {}}, b.handler());
  // The order matters: both results are tested before either is dereferenced, and a true value
  // from SetRemoteDescription means an error.
  if (!offer || !answer || offer->peerConnection->SetRemoteDescription(answer->answer)) {
    state.SkipWithError("no connection");
    return;
  }
  const DataChannelConnPtr from = a.wait(), to = b.wait();
  if (!from || !to) {
    state.SkipWithError("no channel");
    return;
  }
  const std::vector<std::uint8_t> block(64 << 10, 0xab);
  // Four times the block size, so a whole 64 KiB message fits in one read.
  std::vector<std::uint8_t> buf(256 << 10);
  for (auto _ : state) {
    // 64 MiB in 64 KiB blocks makes 1024 writes, sent while this thread reads, so sending and
    // receiving overlap in the measured time.
    std::thread writer([&] {
      for (std::size_t sent = 0; sent < Total; sent += block.size()) {
        if (from->Write(block).err) return;
      }
    });
    std::size_t got = 0;
    while (got < Total) {
      const auto r = to->Read(buf);
      if (r.err) break;
      got += r.n;
    }
    writer.join();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Total));
  from->Close();
  to->Close();
}
BENCHMARK(BM_DataChannelStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace torrent::webtorrent

BENCHMARK_MAIN();
