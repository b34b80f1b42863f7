#pragma once
// What a storage back end provides, and the wrappers through which the engine calls it: the
// wrappers bound every read and write to the piece, so a back end only sees offsets inside it.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>

#include "base/error.h"
#include "torrent/io/io.h"
#include "torrent/metainfo/info.h"
#include "torrent/types/infohash/infohash.h"

namespace torrent::storage {

using ostrim::Error;
template <class T>
using Result = ostrim::Result<T>;

// "invalid argument".
const Error& ErrInvalid();

// The stored state of a piece. Ok false: the back end does not know, and Complete means nothing.
struct Completion {
  bool Complete = false;
  bool Ok = false;
  Error Err;
};

class PieceImpl {
 public:
  virtual ~PieceImpl() = default;
  virtual storage::Completion Completion() = 0;
  virtual Error MarkComplete() = 0;
  virtual Error MarkNotComplete() = 0;
  // Never more bytes than buf holds, never zero bytes without an error, ErrEOF when the data
  // ends early.
  virtual io::IoResult ReadAt(std::span<std::uint8_t> buf, std::int64_t off) = 0;
  virtual io::IoResult WriteAt(std::span<const std::uint8_t> buf, std::int64_t off) = 0;
};

// A piece that computes its own SHA-1 instead of having its data read.
class SelfHashing {
 public:
  virtual ~SelfHashing() = default;
  virtual Result<infohash::T> SelfHash() = 0;
};

// Capacity in bytes and whether there is a limit. Torrents sharing the same reference share one
// limit and one piece request order.
using TorrentCapacity = std::shared_ptr<std::function<std::pair<std::int64_t, bool>()>>;

struct TorrentImpl {
  // Required: the storage of one piece; usable for every index below the piece count.
  std::function<std::shared_ptr<PieceImpl>(const metainfo::Piece&)> Piece;
  std::function<Error()> Close;
  std::function<Error()> Flush;
  TorrentCapacity Capacity;
};

class ClientImpl {
 public:
  virtual ~ClientImpl() = default;
  virtual Result<TorrentImpl> OpenTorrent(const metainfo::Info* info, const infohash::T& ih) = 0;
};

class Piece final : public io::ReaderAt {
 public:
  Piece(std::shared_ptr<PieceImpl> impl, metainfo::Piece mip) : impl_(std::move(impl)), mip_(mip) {}

  // Bounded to the piece; a read that ends early marks the piece not complete.
  io::IoResult ReadAt(std::span<std::uint8_t> buf, std::int64_t off) override;
  // A write past the piece's end stops the program.
  io::IoResult WriteAt(std::span<const std::uint8_t> buf, std::int64_t off);
  // Copies the whole piece to w.
  io::CopyResult WriteTo(io::Writer& w);

  storage::Completion Completion() { return impl_->Completion(); }
  Error MarkComplete() { return impl_->MarkComplete(); }
  Error MarkNotComplete() { return impl_->MarkNotComplete(); }
  PieceImpl& Impl() { return *impl_; }
  const metainfo::Piece& Mip() const { return mip_; }

 private:
  std::shared_ptr<PieceImpl> impl_;
  metainfo::Piece mip_;
};

class Torrent {
 public:
  explicit Torrent(TorrentImpl impl) : impl(std::move(impl)) {}
  storage::Piece Piece(const metainfo::Piece& p) const { return storage::Piece(impl.Piece(p), p); }

  TorrentImpl impl;
};

class Client {
 public:
  explicit Client(std::shared_ptr<ClientImpl> ci) : ci_(std::move(ci)) {}
  Result<Torrent> OpenTorrent(const metainfo::Info* info, const infohash::T& ih) const;

 private:
  std::shared_ptr<ClientImpl> ci_;
};

}  // namespace torrent::storage
