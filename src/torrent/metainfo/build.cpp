/*
 * Builds an info dictionary from files on disk. BuildFromFilePath lists and sorts the files,
 * settles the piece length, then hashes the contents through Info::GeneratePieces. There a feeder
 * thread writes the files one after another into a pipe while the calling thread reads and hashes
 * it, so a piece can span several files. The file list must be final before hashing starts,
 * because its order is the order of the hashed data.
 */
#include <fcntl.h>
#include <nettle/sha1.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "torrent/io/file.h"
#include "torrent/io/pipe.h"
#include "torrent/metainfo/info.h"

namespace torrent::metainfo {

namespace fs = std::filesystem;

namespace {

// Feeds a SHA-1 state as a writer.
class Sha1Writer final : public io::Writer {
 public:
  Sha1Writer() { sha1_init(&ctx_); }
  io::IoResult Write(std::span<const std::uint8_t> buf) override {
    sha1_update(&ctx_, buf.size(), buf.data());
    return {buf.size(), {}};
  }
  void digestInto(std::vector<std::uint8_t>& out) {
    std::uint8_t d[SHA1_DIGEST_SIZE];
    // Nettle resets the context here, so the next write would begin a new digest.
    sha1_digest(&ctx_, sizeof d, d);
    out.insert(out.end(), d, d + sizeof d);
  }

 private:
  sha1_ctx ctx_;
};

// Writes exactly the recorded Length of each file. A file that has grown is cut off there, and one
// that has shrunk is an error, so the stream always matches the lengths in the info.
Error writeFiles(io::Writer& w, const std::vector<FileInfo>& files, const Info::FileOpener& open) {
  for (const FileInfo& fi : files) {
    auto r = open(fi);
    if (!r) return ostrim::Errorf("error opening %v: %s", fi, r.error());
    const io::CopyResult copied = io::CopyN(w, **r, fi.Length);
    (*r)->Close();
    if (copied.n != fi.Length) return ostrim::Errorf("error copying %v: %s", fi, copied.err);
  }
  return {};
}

// Go's filepath.Base.
std::string baseName(std::string path) {
  // "" gives ".", "a/b//" gives "b" and "///" gives "/".
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") return "/";
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos) path = path.substr(slash + 1);
  return path.empty() ? "/" : path;
}

std::string joinPath(const std::string& root, const std::vector<std::string>& parts) {
  fs::path p(root);
  for (const std::string& part : parts) p /= part;
  // Normalising works on the text alone and follows no symbolic links.
  return p.lexically_normal().string();
}

class ReadCloserFile final : public io::ReadCloser {
 public:
  explicit ReadCloserFile(std::unique_ptr<io::File> f) : f_(std::move(f)) {}
  io::IoResult Read(std::span<std::uint8_t> buf) override { return f_->Read(buf); }
  Error Close() override { return f_->Close(); }

 private:
  std::unique_ptr<io::File> f_;
};

Error lstatError(const std::string& path, int err) {
  return ostrim::MakeError<io::PathError>("lstat", path, io::ErrnoError(err));
}

}  // namespace

// For 100 MiB, n starts at 6400 and goes to 3200 and 1600 while p reaches 64 KiB. Stopping below
// 2048 whole pieces leaves room for a short last one. Exactly 32 MiB starts at 2048 and so already
// gets 32 KiB pieces.
std::int64_t ChoosePieceLength(std::int64_t totalLength) {
  std::int64_t n = totalLength / 16384;
  std::int64_t p = 16384;
  while (n >= 2048) {
    p *= 2;
    n /= 2;
  }
  return p;
}

std::pair<std::vector<std::uint8_t>, Error> GeneratePieces(io::Reader& r, std::int64_t pieceLength,
                                                           std::vector<std::uint8_t> pieces) {
  if (pieceLength <= 0) {
    // Nothing would ever be copied and the loop would never end.
    return {std::move(pieces), ostrim::NewError("piece length must be positive")};
  }
  for (;;) {
    Sha1Writer h;
    const io::CopyResult copied = io::CopyN(h, r, pieceLength);
    // The digest is taken before the error is examined, because a short last piece comes together
    // with the end-of-stream error. 40 bytes in pieces of 16 give digests over 16, 16 and 8 bytes;
    // with 32 bytes the third round copies nothing and adds none.
    if (copied.n > 0) h.digestInto(pieces);
    if (copied.err) {
      if (copied.err == io::ErrEOF()) return {std::move(pieces), {}};
      return {std::move(pieces), copied.err};
    }
  }
}

Error Info::GeneratePieces(const FileOpener& open) {
  if (PieceLength == 0) return ostrim::NewError("piece length must be non-zero");
  if (PieceLength < 0) return ostrim::NewError("piece length must be positive");
  auto [reader, writer] = io::Pipe();
  const std::vector<FileInfo> files = UpvertedFiles();
  // The thread borrows files and open by reference, so it has to be joined before this method
  // returns.
  std::thread feeder([&files, &open, w = writer]() mutable {
    // Closing passes the outcome to the reader: success ends the stream and a failure surfaces as
    // the hashing error. Without it the reader would wait forever.
    w.CloseWithError(writeFiles(w, files, open));
  });
  auto [pieces, err] = metainfo::GeneratePieces(reader, PieceLength, {});
  Pieces = std::move(pieces);
  // The reader is closed before the join because, if hashing stopped early, the feeder may still
  // be blocked on a write, and joining first would hang.
  reader.Close();
  feeder.join();
  return err;
}

Error Info::BuildFromFilePath(const std::string& root) {
  Name = baseName(root);
  if (Name == "." || Name == "/" || Name == "..") Name = "-";
  Files = {};
  Length = 0;

  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0) return lstatError(root, errno);
  if (!S_ISDIR(st.st_mode)) {
    Length = static_cast<std::int64_t>(st.st_size);
  } else {
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    if (ec) return ostrim::MakeError<io::PathError>("open", root, io::ErrnoError(ec.value()));
    // A failed increment turns the iterator into the end iterator, so the loop normally stops by
    // its condition and the check after it reports the error.
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path& p = it->path();
      struct stat est {};
      if (::lstat(p.c_str(), &est) != 0) return lstatError(p.string(), errno);
      if (S_ISDIR(est.st_mode)) continue;
      const fs::path rel = p.lexically_relative(root);
      if (rel.empty()) return ostrim::Errorf("error getting relative path: %s", p.string());
      FileInfo fi;
      fi.Length = static_cast<std::int64_t>(est.st_size);
      for (const auto& part : rel) fi.Path.push_back(part.string());
      Files.push_back(std::move(fi));
    }
    if (ec) return ostrim::MakeError<io::PathError>("open", root, io::ErrnoError(ec.value()));
    auto joined = [](const FileInfo& f) {
      std::string s;
      for (std::size_t i = 0; i < f.Path.size(); ++i) {
        if (i) s += '/';
        s += f.Path[i];
      }
      return s;
    };
    // Sorting makes the result independent of directory order. Comparing joined paths puts "a-b"
    // before "a/c", since '-' sorts below '/'; comparing component by component would reverse
    // them.
    std::sort(Files.begin(), Files.end(),
              [&](const FileInfo& a, const FileInfo& b) { return joined(a) < joined(b); });
  }

  // This has to follow the listing, as the total comes from Files or Length. A piece length set by
  // the caller is kept.
  if (PieceLength == 0) PieceLength = ChoosePieceLength(TotalLength());
  const bool single = Files.empty();
  Error err = GeneratePieces([&](const FileInfo& fi) -> Result<std::unique_ptr<io::ReadCloser>> {
    const std::string path = single ? root : joinPath(root, fi.Path);
    auto f = io::File::Open(path, O_RDONLY);
    if (!f) return std::unexpected(f.error());
    return std::unique_ptr<io::ReadCloser>(std::make_unique<ReadCloserFile>(std::move(*f)));
  });
  if (err) return ostrim::Errorf("error generating pieces: %s", err);
  return {};
}

}  // namespace torrent::metainfo
