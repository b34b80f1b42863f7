// Decoding and encoding of a 10 MiB metainfo file: many files and a long pieces string.
// `bench_torrent_bencode --write-metainfo=PATH` writes the file and exits, so that other decoders
// (libtorrent_bdecode.py beside this file) can be timed on the same bytes.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "torrent/bencode/bencode.h"
#include "torrent/metainfo/metainfo.h"

namespace {

using namespace torrent;

// Builds one synthetic metainfo file in memory and times decoding and encoding it, both through
// the typed structs and through the generic bencode::Value. The bytes are made on the first call
// and shared by every benchmark and by the write option in main(). The info dictionary is encoded
// first and embedded in the outer one as raw bytes, which lets BM_DecodeInfo and BM_EncodeInfo
// work on that part alone. Fixed seeding keeps the content the same from run to run.
const std::vector<std::uint8_t>& metainfoBytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::mt19937_64 rng(1);
    metainfo::Info info;
    info.Name = "snapshots";
    info.PieceLength = 1 << 18;
    std::int64_t total = 0;
    for (int i = 0; i < 20000; ++i) {
      metainfo::FileInfo f;
      f.Length = static_cast<std::int64_t>(rng() % (1 << 20));
      // A thousand files share each directory: file 12345 becomes
      // v1-12/segment-12345-transactions.seg.
      f.Path = {"v1-" + std::to_string(i / 1000), "segment-" + std::to_string(i) + "-transactions.seg"};
      total += f.Length;
      info.Files.push_back(std::move(f));
    }
    // Enough pieces to bring the file to about 10 MiB.
    const std::size_t pieces = (10u << 20) / 20 - 45000;
    // The piece count comes from the wanted file size: 524288 - 45000 = 479288 hashes of 20 bytes,
    // or 9585760 bytes, with the file list adding the rest.
    info.Pieces.resize(pieces * 20);
    for (auto& b : info.Pieces) b = static_cast<std::uint8_t>(rng());
    (void)total;
    metainfo::MetaInfo mi;
    mi.Announce = "udp://tracker.example:6969/announce";
    mi.Comment = "benchmark";
    mi.CreationDate = 1700000000;
    mi.InfoBytes = bencode::Bytes(bencode::MustMarshal(info));
    return bencode::MustMarshal(mi);
  }();
  return bytes;
}

void BM_DecodeMetaInfo(benchmark::State& state) {
  const auto& in = metainfoBytes();
  for (auto _ : state) {
    // A fresh target for each pass, so no pass can reuse storage filled by the one before; its
    // construction and destruction are part of the time.
    metainfo::MetaInfo mi;
    if (bencode::Unmarshal(in, &mi)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(mi);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_DecodeMetaInfo)->Unit(benchmark::kMillisecond);

void BM_DecodeInfo(benchmark::State& state) {
  metainfo::MetaInfo mi;
  bencode::Unmarshal(metainfoBytes(), &mi);
  // Taken from mi once, before timing, so the loop decodes the info dictionary without the outer
  // one around it. mi has to outlive the loop.
  const auto raw = mi.InfoBytes.span();
  for (auto _ : state) {
    metainfo::Info info;
    if (bencode::Unmarshal(raw, &info)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(info);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
}
BENCHMARK(BM_DecodeInfo)->Unit(benchmark::kMillisecond);

void BM_DecodeValue(benchmark::State& state) {
  const auto& in = metainfoBytes();
  for (auto _ : state) {
    bencode::Value v;
    if (bencode::Unmarshal(in, &v)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_DecodeValue)->Unit(benchmark::kMillisecond);

void BM_EncodeInfo(benchmark::State& state) {
  metainfo::MetaInfo mi;
  bencode::Unmarshal(metainfoBytes(), &mi);
  // Decoded once outside the loop, which then times Marshal alone.
  auto [info, err] = mi.UnmarshalInfo();
  for (auto _ : state) {
    auto out = bencode::Marshal(info);
    benchmark::DoNotOptimize(out);
  }
  // The rate is counted in bytes of the encoded info dictionary, the same measure as
  // BM_DecodeInfo, so the two figures can be compared.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mi.InfoBytes.size()));
}
BENCHMARK(BM_EncodeInfo)->Unit(benchmark::kMillisecond);

void BM_EncodeValue(benchmark::State& state) {
  const auto& in = metainfoBytes();
  bencode::Value v;
  bencode::Unmarshal(in, &v);
  for (auto _ : state) {
    auto out = bencode::Marshal(v);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_EncodeValue)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kWrite = "--write-metainfo=";
  // The scan runs before benchmark::Initialize sees the arguments, and a match returns without
  // running a benchmark.
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kWrite.data(), kWrite.size()) == 0) {
      const auto& bytes = metainfoBytes();
      // Whatever follows the 17-character prefix is the path: --write-metainfo=/tmp/m leaves
      // /tmp/m. The stream is a temporary, so it is flushed and closed at the end of this
      // statement, before the message is printed.
      std::ofstream(argv[i] + kWrite.size(), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      std::printf("wrote %zu bytes\n", bytes.size());
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
