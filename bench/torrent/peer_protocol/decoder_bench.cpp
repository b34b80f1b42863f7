// Decoding a steady download: Piece frames of one 16 KiB block each, with block buffers taken
// from a pool (and given back, as the read loop does) or allocated per block.

#include <benchmark/benchmark.h>

#include <vector>

#include "torrent/io/io.h"
#include "torrent/peer_protocol/decoder.h"

namespace pp = torrent::peer_protocol;

namespace {

// Measures peer message framing in both directions: decoding a prepared run of Piece frames and
// encoding small Request messages. The frames are encoded once by pieceFrames(), and each pass
// reads them from the start through a new reader and decoder. With pooling on, a block buffer goes
// from the pool into the message and back again after use.
constexpr std::size_t kBlock = 16384;
constexpr int kFrames = 64;

std::vector<std::uint8_t> pieceFrames() {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < kFrames; ++i) {
    pp::Message m;
    m.Type = pp::MessageType::Piece;
    m.Index = static_cast<pp::Integer>(i);
    m.Piece.assign(kBlock, static_cast<std::uint8_t>(i));
    m.AppendBinary(out);
  }
  return out;
}

std::unique_ptr<std::vector<std::uint8_t>> blockBuffer() {
  auto b = std::make_unique<std::vector<std::uint8_t>>();
  b->reserve(kBlock);
  // The buffer is empty but has room for a whole block, so filling it needs no further allocation.
  return b;
}

void BM_DecodePieces(benchmark::State& state) {
  const bool pooled = state.range(0) != 0;
  const std::vector<std::uint8_t> frames = pieceFrames();
  pp::BufferPool pool(blockBuffer, 16);
  for (auto _ : state) {
    torrent::io::BytesReader r(frames);
    // A null pool selects the variant that allocates for each block.
    pp::Decoder d{&r, pooled ? &pool : nullptr, 4 * kBlock};
    for (int i = 0; i < kFrames; ++i) {
      pp::Message m;
      if (d.Decode(m)) state.SkipWithError("decode failed");
      benchmark::DoNotOptimize(m.Piece.data());
      // The buffer is moved out of the message, so this must come after the last use of m.Piece.
      if (pooled) pool.Put(std::make_unique<std::vector<std::uint8_t>>(std::move(m.Piece)));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(frames.size()));
}
BENCHMARK(BM_DecodePieces)->ArgName("pooled")->Arg(0)->Arg(1);

void BM_MarshalRequest(benchmark::State& state) {
  pp::Message m;
  m.Type = pp::MessageType::Request;
  m.Index = 7;
  m.Begin = 16384;
  m.Length = 16384;
  std::vector<std::uint8_t> out;
  out.reserve(1024);
  for (auto _ : state) {
    // clear() keeps the capacity, so once the buffer has grown to hold 64 requests, later passes
    // do not allocate.
    out.clear();
    for (int i = 0; i < 64; ++i) m.AppendBinary(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 64);
}
BENCHMARK(BM_MarshalRequest);

}  // namespace

BENCHMARK_MAIN();
