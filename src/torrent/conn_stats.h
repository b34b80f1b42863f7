#pragma once
// The thirteen traffic counters that every peer, torrent and the client keep. Connection tasks
// update them without the client lock, so each is atomic; a multi-counter read is a Copy whose
// counters are read one by one, not a single snapshot.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "torrent/io/io.h"

namespace torrent {

class Count {
 public:
  Count() = default;
  explicit Count(std::int64_t n) : n_(n) {}
  Count(const Count& o) : n_(o.Int64()) {}
  Count& operator=(const Count& o) {
    n_.store(o.Int64(), std::memory_order_relaxed);
    return *this;
  }

  void Add(std::int64_t n) { n_.fetch_add(n, std::memory_order_relaxed); }
  std::int64_t Int64() const { return n_.load(std::memory_order_relaxed); }
  // Decimal.
  std::string String() const { return std::to_string(Int64()); }
  // A JSON number.
  std::string MarshalJSON() const { return String(); }

  static std::string_view goTypeName() { return "torrent.Count"; }

 private:
  std::atomic<std::int64_t> n_{0};
};

struct ConnStats {
  Count BytesWritten;
  Count BytesWrittenData;
  Count BytesRead;
  Count BytesReadData;
  Count BytesReadUsefulData;
  Count BytesReadUsefulIntendedData;
  Count ChunksWritten;
  Count ChunksRead;
  Count ChunksReadUseful;
  Count ChunksReadWasted;
  Count MetadataChunksRead;
  Count PiecesDirtiedGood;
  Count PiecesDirtiedBad;

  // Each counter read atomically by itself.
  ConnStats Copy() const { return *this; }

  void receivedChunk(std::int64_t size) {
    ChunksRead.Add(1);
    BytesReadData.Add(size);
  }
  void incrementPiecesDirtiedGood() { PiecesDirtiedGood.Add(1); }
  void incrementPiecesDirtiedBad() { PiecesDirtiedBad.Add(1); }

  // Every counter with its field name, in declared order.
  template <class F>
  void forEach(F&& f) const {
    f("BytesWritten", BytesWritten);
    f("BytesWrittenData", BytesWrittenData);
    f("BytesRead", BytesRead);
    f("BytesReadData", BytesReadData);
    f("BytesReadUsefulData", BytesReadUsefulData);
    f("BytesReadUsefulIntendedData", BytesReadUsefulIntendedData);
    f("ChunksWritten", ChunksWritten);
    f("ChunksRead", ChunksRead);
    f("ChunksReadUseful", ChunksReadUseful);
    f("ChunksReadWasted", ChunksReadWasted);
    f("MetadataChunksRead", MetadataChunksRead);
    f("PiecesDirtiedGood", PiecesDirtiedGood);
    f("PiecesDirtiedBad", PiecesDirtiedBad);
  }

  static std::string_view goTypeName() { return "torrent.ConnStats"; }
};

// Counts the bytes that pass through a connection's stream; the connection decides whose counters
// the counts feed (its peer's, fanned out to the torrent and the client).
class connStatsReadWriter final : public io::Reader, public io::Writer {
 public:
  using Counter = std::function<void(std::int64_t)>;
  connStatsReadWriter(io::Reader& r, io::Writer& w, Counter bytesRead, Counter bytesWritten)
      : r_(r), w_(w), bytesRead_(std::move(bytesRead)), bytesWritten_(std::move(bytesWritten)) {}

  // Bytes that come with an error are counted too.
  io::IoResult Read(std::span<std::uint8_t> buf) override {
    io::IoResult res = r_.Read(buf);
    bytesRead_(static_cast<std::int64_t>(res.n));
    return res;
  }
  io::IoResult Write(std::span<const std::uint8_t> buf) override {
    io::IoResult res = w_.Write(buf);
    bytesWritten_(static_cast<std::int64_t>(res.n));
    return res;
  }

 private:
  io::Reader& r_;
  io::Writer& w_;
  Counter bytesRead_;
  Counter bytesWritten_;
};

}  // namespace torrent
