/*
 * Derives sizes, offsets and hashes from an info dictionary and checks that its numbers agree.
 * Files and pieces are both positions in one joined byte stream, in the order of UpvertedFiles.
 * The accessors don't validate lengths themselves, so ValidateInfo should come first for data from
 * outside.
 */
#include "torrent/metainfo/info.h"

#include <algorithm>

#include "base/fatal.h"

namespace torrent::metainfo {

namespace {

// Lengths come from outside; sums and products wrap instead of overflowing.
std::int64_t wrapAdd(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

std::int64_t wrapMul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

std::string joinSlash(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string FileInfo::DisplayPath(const Info& info) const {
  if (info.IsDir()) return joinSlash(BestPath());
  return info.BestName();
}

// Files are matched by display path, so the first of several equal paths wins. In a single-file
// info every path is the BestName and the offset is 0.
std::int64_t FileInfo::Offset(const Info& info) const {
  const std::string want = DisplayPath(info);
  std::int64_t offset = 0;
  for (const FileInfo& f : info.UpvertedFiles()) {
    if (f.DisplayPath(info) == want) return offset;
    offset = wrapAdd(offset, f.Length);
  }
  ostrim::fatal("not found");
}

void goFormat(ostrim::FmtState& s, const FileInfo& f) {
  s.write(ostrim::Sprintf("{%v %v %v}", f.Length, f.Path, f.PathUtf8));
}

std::int64_t Info::TotalLength() const {
  if (Files.empty()) return Length;
  std::int64_t total = 0;
  for (const FileInfo& f : Files) total = wrapAdd(total, f.Length);
  return total;
}

std::vector<FileInfo> Info::UpvertedFiles() const {
  if (!Files.empty()) return Files;
  return {FileInfo{Length, {}, {}}};
}

metainfo::Piece Info::Piece(int index) const { return metainfo::Piece(this, index); }

std::int64_t Piece::Length() const {
  // With 40 bytes in pieces of 16, piece 2 is the last and holds 40 - 32 = 8.
  if (i_ + 1 == Info_->NumPieces()) {
    return wrapAdd(Info_->TotalLength(), -wrapMul(i_, Info_->PieceLength));
  }
  return Info_->PieceLength;
}

std::int64_t Piece::Offset() const { return wrapMul(i_, Info_->PieceLength); }

infohash::T Piece::Hash() const {
  const std::size_t at = static_cast<std::size_t>(i_) * 20;
  // A negative index is tested separately because its conversion to size_t wraps, and the sum
  // could then pass the size check.
  if (i_ < 0 || at + 20 > Info_->Pieces.size()) ostrim::fatal("piece index out of range");
  infohash::T h;
  std::copy_n(Info_->Pieces.begin() + static_cast<std::ptrdiff_t>(at), 20, h.begin());
  return h;
}

Error ValidateInfo(const Info& info) {
  // This comes first so that the division by 20 below gives an exact piece count.
  if (info.Pieces.size() % 20 != 0) return ostrim::NewError("pieces has invalid length");
  if (info.PieceLength < 0) return ostrim::NewError("negative piece length");
  if (info.PieceLength > kMaxPieceLength) return ostrim::NewError("piece length too large");
  // Negative lengths would make the total, and every offset derived from it, meaningless.
  if (info.Length < 0) return ostrim::NewError("negative file length");
  std::int64_t total = info.Files.empty() ? info.Length : 0;
  for (const FileInfo& f : info.Files) {
    if (f.Length < 0) return ostrim::NewError("negative file length");
    // Overflow is refused here, so TotalLength can't wrap for an info that passed.
    if (__builtin_add_overflow(total, f.Length, &total)) {
      return ostrim::NewError("total length too large");
    }
  }
  // Zero is handled before the division. It is accepted only when there is no data at all.
  if (info.PieceLength == 0) {
    if (total != 0) return ostrim::NewError("zero piece length");
    return {};
  }
  // Rounds up without adding to total, which might overflow: 40 bytes in pieces of 16 give 2 + 1 =
  // 3.
  const std::int64_t want = total / info.PieceLength + (total % info.PieceLength != 0 ? 1 : 0);
  if (static_cast<std::int64_t>(info.Pieces.size() / 20) != want) {
    return ostrim::NewError("piece count and file lengths are at odds");
  }
  return {};
}

}  // namespace torrent::metainfo
