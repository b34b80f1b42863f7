#include "torrent/storage/storage.h"

#include <algorithm>

#include "base/fatal.h"

namespace torrent::storage {

const Error& ErrInvalid() {
  static const Error e = ostrim::NewError("invalid argument");
  return e;
}

io::IoResult Piece::ReadAt(std::span<std::uint8_t> buf, std::int64_t off) {
  const std::int64_t length = mip_.Length();
  if (off < 0) return {0, ErrInvalid()};
  if (off >= length) return {0, io::ErrEOF()};
  if (static_cast<std::uint64_t>(buf.size()) > static_cast<std::uint64_t>(length - off)) {
    buf = buf.first(static_cast<std::size_t>(length - off));
  }
  if (buf.empty()) return {0, {}};
  io::IoResult res = impl_->ReadAt(buf, off);
  if (res.n > buf.size()) ostrim::fatal("storage read more bytes than asked for");
  if (res.n == 0 && !res.err) {
    ostrim::fatal("storage read gave no bytes and no error: a copy would never finish");
  }
  if (res.err == io::ErrEOF() && off + static_cast<std::int64_t>(res.n) < length) {
    // The stored data is shorter than the piece, so it cannot be complete.
    impl_->MarkNotComplete();
  }
  return res;
}

io::IoResult Piece::WriteAt(std::span<const std::uint8_t> buf, std::int64_t off) {
  const std::int64_t length = mip_.Length();
  // off + size is never formed: it can overflow. With off <= length the room length - off is
  // exact in unsigned arithmetic, negative offsets included (the back end refuses those).
  if (off > length ||
      static_cast<std::uint64_t>(buf.size()) >
          static_cast<std::uint64_t>(length) - static_cast<std::uint64_t>(off)) {
    ostrim::fatal("write overflows piece");
  }
  return impl_->WriteAt(buf, off);
}

io::CopyResult Piece::WriteTo(io::Writer& w) {
  if (auto* self = dynamic_cast<io::WriterTo*>(impl_.get())) {
    const io::WriterTo::Copied c = self->WriteTo(w);
    return {c.n, c.err};
  }
  const std::int64_t length = mip_.Length();
  io::SectionReader r(*this, 0, length);
  return io::CopyN(w, r, length);
}

Result<Torrent> Client::OpenTorrent(const metainfo::Info* info, const infohash::T& ih) const {
  auto impl = ci_->OpenTorrent(info, ih);
  if (!impl) return std::unexpected(impl.error());
  return Torrent(std::move(*impl));
}

}  // namespace torrent::storage
