/*
 * Keeps each piece in its own heap buffer, made of zeros the first time the piece is read or
 * written. Opening a torrent creates one shared record, and every piece handed out reads and
 * writes through that record, so two piece objects for the same index see the same bytes.
 * Completion is separate from the data: it goes to the completion store under the info hash and
 * index, and no read or write here changes it.
 */
#include "torrent/storage/memory.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace torrent::storage {

namespace {

struct MemoryTorrent {
  infohash::T ih;
  std::shared_ptr<PieceCompletion> pc;
  std::mutex mu;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> pieces;

  // The slots hold pointers, so a returned reference stays valid when a higher index makes the
  // vector grow. The first call for an index fixes its size and later lengths are ignored; a
  // negative length gives an empty buffer. The lock covers the lookup alone, not the caller's
  // copy.
  std::vector<std::uint8_t>& buffer(int index, std::int64_t length) {
    std::lock_guard lock(mu);
    if (pieces.size() <= static_cast<std::size_t>(index)) pieces.resize(static_cast<std::size_t>(index) + 1);
    auto& slot = pieces[static_cast<std::size_t>(index)];
    if (!slot) slot = std::make_unique<std::vector<std::uint8_t>>(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)));
    return *slot;
  }
};

class MemoryPiece final : public PieceImpl {
 public:
  MemoryPiece(std::shared_ptr<MemoryTorrent> t, int index, std::int64_t length)
      : t_(std::move(t)), index_(index), length_(length) {}

  storage::Completion Completion() override { return t_->pc->Get({t_->ih, index_}); }
  Error MarkComplete() override { return t_->pc->Set({t_->ih, index_}, true); }
  Error MarkNotComplete() override { return t_->pc->Set({t_->ih, index_}, false); }

  io::IoResult ReadAt(std::span<std::uint8_t> buf, std::int64_t off) override {
    if (off < 0) return {0, ErrInvalid()};
    auto& data = t_->buffer(index_, length_);
    // With 10 bytes stored, reading 5 at offset 8 gives 2 bytes and ErrEOF, while offset 10 gives
    // none and ErrEOF.
    if (static_cast<std::uint64_t>(off) >= data.size()) return {0, io::ErrEOF()};
    const std::size_t n = std::min(buf.size(), data.size() - static_cast<std::size_t>(off));
    std::memcpy(buf.data(), data.data() + off, n);
    return {n, n < buf.size() ? io::ErrEOF() : Error()};
  }

  io::IoResult WriteAt(std::span<const std::uint8_t> buf, std::int64_t off) override {
    if (off < 0) return {0, ErrInvalid()};
    auto& data = t_->buffer(index_, length_);
    // An offset equal to the size passes: an empty write then succeeds, and any other is a short
    // write of 0 bytes.
    if (static_cast<std::uint64_t>(off) > data.size()) return {0, io::ErrShortWrite()};
    const std::size_t n = std::min(buf.size(), data.size() - static_cast<std::size_t>(off));
    if (n) std::memcpy(data.data() + off, buf.data(), n);
    return {n, n < buf.size() ? io::ErrShortWrite() : Error()};
  }

 private:
  std::shared_ptr<MemoryTorrent> t_;
  int index_;
  std::int64_t length_;
};

class MemoryClient final : public ClientImpl {
 public:
  explicit MemoryClient(std::shared_ptr<PieceCompletion> pc) : pc_(std::move(pc)) {}

  Result<TorrentImpl> OpenTorrent(const metainfo::Info*, const infohash::T& ih) override {
    auto t = std::make_shared<MemoryTorrent>();
    t->ih = ih;
    t->pc = pc_;
    TorrentImpl impl;
    // The closure shares ownership of the record, so the data lives until the last closure and
    // piece are gone; Close frees nothing.
    impl.Piece = [t](const metainfo::Piece& p) -> std::shared_ptr<PieceImpl> {
      return std::make_shared<MemoryPiece>(t, p.Index(), p.Length());
    };
    impl.Close = [] { return Error(); };
    impl.Flush = [] { return Error(); };
    return impl;
  }

 private:
  std::shared_ptr<PieceCompletion> pc_;
};

}  // namespace

// The fallback store serves all of this client's torrents, whose entries stay apart because each
// key holds the info hash.
std::shared_ptr<ClientImpl> NewMemory(std::shared_ptr<PieceCompletion> pc) {
  return std::make_shared<MemoryClient>(pc ? std::move(pc) : NewMapPieceCompletion());
}

}  // namespace torrent::storage
