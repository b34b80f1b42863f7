#pragma once
// The info dictionary of a torrent: its files, piece length and piece hashes.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "torrent/bencode/seq.h"
#include "torrent/bencode/traits.h"
#include "torrent/io/io.h"
#include "torrent/types/infohash/infohash.h"

namespace torrent::metainfo {

using ostrim::Error;
template <class T>
using Result = ostrim::Result<T>;

struct Info;

// One file of a multi-file torrent.
struct FileInfo {
  std::int64_t Length = 0;
  std::vector<std::string> Path;      // components below the torrent's directory
  bencode::Seq<std::string> PathUtf8;

  // PathUtf8 when not empty, else Path.
  const std::vector<std::string>& BestPath() const {
    return PathUtf8.empty() ? Path : static_cast<const std::vector<std::string>&>(PathUtf8);
  }
  // The components joined with "/" (multi-file), or the info's BestName (single file).
  std::string DisplayPath(const Info& info) const;
  // Where this file starts in the torrent's joined data. A file that is not one of the info's
  // stops the program with "not found".
  std::int64_t Offset(const Info& info) const;

  friend bool operator==(const FileInfo&, const FileInfo&) = default;
  static std::string_view goTypeName() { return "metainfo.FileInfo"; }
};
BOOST_DESCRIBE_STRUCT(FileInfo, (), (Length, Path, PathUtf8))
inline constexpr std::array<bencode::FieldTag, 3> kFileInfoTags{{
    {"Length", "length"},
    {"Path", "path"},
    {"PathUtf8", "path.utf-8,omitempty"},
}};
constexpr std::span<const bencode::FieldTag> bencodeTags(const FileInfo*) { return kFileInfoTags; }

// Go's %v of the record: "{Length [path parts] [utf-8 parts]}".
void goFormat(ostrim::FmtState& s, const FileInfo& f);

class Piece;

struct Info {
  std::int64_t PieceLength = 0;
  std::vector<std::uint8_t> Pieces;  // 20-byte SHA-1 digests, one per piece
  std::string Name;
  std::string NameUtf8;
  std::int64_t Length = 0;  // single-file torrents only
  std::optional<bool> Private;
  std::string Source;
  bencode::Seq<FileInfo> Files;  // multi-file torrents only

  // The sum of the files' lengths, or Length without files.
  std::int64_t TotalLength() const;
  int NumPieces() const { return static_cast<int>(Pieces.size() / 20); }
  bool IsDir() const { return !Files.empty(); }
  // Files, or for a single-file torrent one entry with Length and no path.
  std::vector<FileInfo> UpvertedFiles() const;
  const std::string& BestName() const { return NameUtf8.empty() ? Name : NameUtf8; }
  metainfo::Piece Piece(int index) const;

  // Opens a file's contents for hashing.
  using FileOpener = std::function<Result<std::unique_ptr<io::ReadCloser>>(const FileInfo&)>;
  // Fills Pieces by hashing every file in UpvertedFiles order.
  Error GeneratePieces(const FileOpener& open);
  // Fills Name, Files or Length, PieceLength (when 0) and Pieces from the files under root.
  Error BuildFromFilePath(const std::string& root);

  friend bool operator==(const Info&, const Info&) = default;
  static std::string_view goTypeName() { return "metainfo.Info"; }
};
BOOST_DESCRIBE_STRUCT(Info, (), (PieceLength, Pieces, Name, NameUtf8, Length, Private, Source, Files))
inline constexpr std::array<bencode::FieldTag, 8> kInfoTags{{
    {"PieceLength", "piece length"},
    {"Pieces", "pieces"},
    {"Name", "name"},
    {"NameUtf8", "name.utf-8,omitempty"},
    {"Length", "length,omitempty"},
    {"Private", "private,omitempty"},
    {"Source", "source,omitempty"},
    {"Files", "files,omitempty"},
}};
constexpr std::span<const bencode::FieldTag> bencodeTags(const Info*) { return kInfoTags; }

// A view of one piece of an info.
class Piece {
 public:
  Piece(const Info* info, int index) : Info_(info), i_(index) {}
  // PieceLength, except for the last piece, which holds what remains.
  std::int64_t Length() const;
  std::int64_t Offset() const;
  infohash::T Hash() const;
  int Index() const { return i_; }
  const struct Info* Info() const { return Info_; }

 private:
  const struct Info* Info_;
  int i_;
};

// Hashes r in pieces of pieceLength bytes, appending one digest per piece to pieces. The last
// piece may be short; an empty stream adds nothing.
std::pair<std::vector<std::uint8_t>, Error> GeneratePieces(io::Reader& r, std::int64_t pieceLength,
                                                           std::vector<std::uint8_t> pieces);

// The piece length BuildFromFilePath picks for a total: the smallest power-of-two multiple of
// 16 KiB that keeps the piece count at most 2048.
std::int64_t ChoosePieceLength(std::int64_t totalLength);

// The largest piece length an info may declare: pieces and their chunk offsets are counted in
// 32 bits on the wire and in the chunk bookkeeping.
inline constexpr std::int64_t kMaxPieceLength = std::int64_t{1} << 30;

// Checks an info before the engine lays pieces over it: "pieces has invalid length",
// "negative piece length", "piece length too large", "negative file length",
// "zero piece length", "piece count and file lengths are at odds".
Error ValidateInfo(const Info& info);

}  // namespace torrent::metainfo
