#include "torrent/storage/file.h"

#include <fcntl.h>

#include <filesystem>
#include <vector>

#include "torrent/io/file.h"
#include "torrent/segments/segments.h"

namespace torrent::storage {

namespace fs = std::filesystem;

ostrim::Error CheckPathComponent(std::string_view c) {
  if (c.empty() || c == "." || c == ".." || c.find('/') != std::string_view::npos ||
      c.find('\0') != std::string_view::npos) {
    return ostrim::Errorf("invalid file path component %q", c);
  }
  return {};
}

namespace {

struct FileTorrent {
  infohash::T ih;
  std::shared_ptr<PieceCompletion> pc;
  std::vector<std::string> paths;  // one per UpvertedFiles entry
  segments::Index index;
};

class FilePiece final : public PieceImpl {
 public:
  FilePiece(std::shared_ptr<FileTorrent> t, int index, std::int64_t offset)
      : t_(std::move(t)), index_(index), offset_(offset) {}

  storage::Completion Completion() override { return t_->pc->Get({t_->ih, index_}); }
  Error MarkComplete() override { return t_->pc->Set({t_->ih, index_}, true); }
  Error MarkNotComplete() override { return t_->pc->Set({t_->ih, index_}, false); }

  io::IoResult ReadAt(std::span<std::uint8_t> buf, std::int64_t off) override {
    if (off < 0) return {0, ErrInvalid()};
    std::size_t done = 0;
    Error err;
    const bool whole = t_->index.Locate(
        segments::Extent{offset_ + off, static_cast<std::int64_t>(buf.size())},
        [&](int file, segments::Extent e) {
          if (e.Length == 0) return true;
          auto f = io::File::Open(t_->paths[static_cast<std::size_t>(file)], O_RDONLY);
          if (!f) {
            // Data never written reads as missing, which the caller treats as incomplete.
            err = ostrim::Is(f.error(), io::ErrNotExist()) ? io::ErrEOF() : f.error();
            return false;
          }
          io::IoResult r = (*f)->ReadAt(buf.subspan(done, static_cast<std::size_t>(e.Length)), e.Start);
          done += r.n;
          if (r.err) {
            err = r.err;
            return false;
          }
          return true;
        });
    if (!err && (!whole || done < buf.size())) err = io::ErrEOF();
    return {done, err};
  }

  io::IoResult WriteAt(std::span<const std::uint8_t> buf, std::int64_t off) override {
    if (off < 0) return {0, ErrInvalid()};
    std::size_t done = 0;
    Error err;
    t_->index.Locate(
        segments::Extent{offset_ + off, static_cast<std::int64_t>(buf.size())},
        [&](int file, segments::Extent e) {
          const std::string& path = t_->paths[static_cast<std::size_t>(file)];
          std::error_code ec;
          fs::create_directories(fs::path(path).parent_path(), ec);
          if (ec) {
            err = ostrim::MakeError<io::PathError>("mkdir", fs::path(path).parent_path().string(),
                                                   io::ErrnoError(ec.value()));
            return false;
          }
          auto f = io::File::Open(path, O_WRONLY | O_CREAT, 0644);
          if (!f) {
            err = f.error();
            return false;
          }
          io::IoResult w = (*f)->WriteAt(buf.subspan(done, static_cast<std::size_t>(e.Length)), e.Start);
          done += w.n;
          if (!w.err) w.err = (*f)->Close();
          if (w.err) {
            err = w.err;
            return false;
          }
          return true;
        });
    if (!err && done < buf.size()) err = io::ErrShortWrite();
    return {done, err};
  }

 private:
  std::shared_ptr<FileTorrent> t_;
  int index_;
  std::int64_t offset_;
};

class FileClient final : public ClientImpl {
 public:
  FileClient(std::string baseDir, std::shared_ptr<PieceCompletion> pc)
      : baseDir_(std::move(baseDir)), pc_(std::move(pc)) {}

  Result<TorrentImpl> OpenTorrent(const metainfo::Info* info, const infohash::T& ih) override {
    auto t = std::make_shared<FileTorrent>();
    t->ih = ih;
    t->pc = pc_;
    if (Error err = CheckPathComponent(info->BestName())) return std::unexpected(err);
    const fs::path top = fs::path(baseDir_) / info->BestName();
    std::vector<std::int64_t> lengths;
    for (const metainfo::FileInfo& fi : info->UpvertedFiles()) {
      fs::path p = top;
      if (info->IsDir()) {
        if (fi.BestPath().empty()) return std::unexpected(ostrim::NewError("empty file path"));
        for (const std::string& c : fi.BestPath()) {
          if (Error err = CheckPathComponent(c)) return std::unexpected(err);
          p /= c;
        }
      }
      if (fi.Length < 0) return std::unexpected(ostrim::NewError("negative file length"));
      t->paths.push_back(p.string());
      lengths.push_back(fi.Length);
    }
    t->index = segments::NewIndex(lengths);
    // Zero-length files get no writes, so they are made now.
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      if (lengths[i] != 0) continue;
      std::error_code ec;
      fs::create_directories(fs::path(t->paths[i]).parent_path(), ec);
      if (auto f = io::File::Open(t->paths[i], O_WRONLY | O_CREAT, 0644)) (*f)->Close();
    }
    TorrentImpl impl;
    impl.Piece = [t](const metainfo::Piece& p) -> std::shared_ptr<PieceImpl> {
      return std::make_shared<FilePiece>(t, p.Index(), p.Offset());
    };
    impl.Close = [] { return Error(); };
    impl.Flush = [] { return Error(); };
    return impl;
  }

 private:
  std::string baseDir_;
  std::shared_ptr<PieceCompletion> pc_;
};

}  // namespace

std::shared_ptr<ClientImpl> NewFile(std::string baseDir, std::shared_ptr<PieceCompletion> pc) {
  return std::make_shared<FileClient>(std::move(baseDir), pc ? std::move(pc) : NewMapPieceCompletion());
}

}  // namespace torrent::storage
