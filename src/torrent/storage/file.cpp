#include "torrent/storage/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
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

const Error& errSymlink() {
  static const Error e = ostrim::NewError("refusing to follow a symbolic link below the data directory");
  return e;
}

const Error& errNotRegular() {
  static const Error e = ostrim::NewError("not a regular file");
  return e;
}

// An owned descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

int retryOpenAt(int dir, const char* name, int flags, int mode = 0) {
  int fd;
  do {
    fd = ::openat(dir, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool isSymlinkAt(int dir, const char* name) {
  struct stat st {};
  return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Opens base/parts[0]/.../parts[n-1] without following a symbolic link anywhere below base, so
// that links already present in the data directory cannot send reads or writes elsewhere (the
// data directory itself may be a link: that is the user's choice). With create, missing
// directories and the file are made. The last part must be a regular file: a FIFO or device
// would block or misbehave.
io::Result<std::unique_ptr<io::File>> openBeneath(const std::string& base,
                                                  const std::vector<std::string>& parts,
                                                  const std::string& display, bool create) {
  auto fail = [&](const std::string& op, Error reason) {
    return std::unexpected(ostrim::MakeError<io::PathError>(op, display, std::move(reason)));
  };
  if (create) {
    std::error_code ec;
    fs::create_directories(base, ec);
  }
  Fd dir(retryOpenAt(AT_FDCWD, base.c_str(), O_PATH | O_DIRECTORY));
  if (dir.get() < 0) {
    return std::unexpected(ostrim::MakeError<io::PathError>("open", base, io::ErrnoError(errno)));
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const char* name = parts[i].c_str();
    int next = retryOpenAt(dir.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW);
    if (next < 0 && errno == ENOENT && create) {
      if (::mkdirat(dir.get(), name, 0755) != 0 && errno != EEXIST) return fail("mkdir", io::ErrnoError(errno));
      next = retryOpenAt(dir.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW);
    }
    if (next < 0) {
      const int err = errno;
      if ((err == ENOTDIR || err == ELOOP) && isSymlinkAt(dir.get(), name)) return fail("open", errSymlink());
      return fail("open", io::ErrnoError(err));
    }
    dir = Fd(next);
  }
  const char* leaf = parts.back().c_str();
  const int flags = (create ? O_WRONLY | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK;
  Fd file(retryOpenAt(dir.get(), leaf, flags, 0644));
  if (file.get() < 0) {
    const int err = errno;
    if (err == ELOOP && isSymlinkAt(dir.get(), leaf)) return fail("open", errSymlink());
    return fail("open", io::ErrnoError(err));
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return fail("stat", io::ErrnoError(errno));
  if (!S_ISREG(st.st_mode)) return fail("open", errNotRegular());
  return io::File::FromFd(file.release(), display);
}

// Files kept open, most recently used first, shared by every torrent of one storage client so
// that the descriptors stay few however many torrents it holds: the files read, and apart from
// them the files written. Serving reads a file block by block, and a download writes it chunk by
// chunk; opening it again for each (a walk of every path component) cost more than the read or
// write itself. A file is opened again once it has been pushed out.
class openFiles {
 public:
  struct key {
    std::uint64_t torrent;
    int file;
    bool write;
    friend bool operator==(const key&, const key&) = default;
  };
  using opener = std::function<io::Result<std::unique_ptr<io::File>>()>;

  io::Result<std::shared_ptr<io::File>> get(key k, const opener& open) {
    {
      std::lock_guard lock(mu_);
      auto& files = k.write ? writing_ : reading_;
      for (auto it = files.begin(); it != files.end(); ++it) {
        if (it->first != k) continue;
        files.splice(files.begin(), files, it);
        return files.front().second;
      }
    }
    // Opened without the lock: the walk can be slow, and two readers of one file at worst both
    // open it.
    auto opened = open();
    if (!opened) return std::unexpected(opened.error());
    std::shared_ptr<io::File> f = std::move(*opened);
    std::lock_guard lock(mu_);
    // Serving takes no storage lock, so a read may end after its torrent's storage closed: what it
    // opened is then not kept.
    if (!open_.contains(k.torrent)) return f;
    auto& files = k.write ? writing_ : reading_;
    files.emplace_front(k, f);
    if (files.size() > MaxOpenFiles) files.pop_back();
    return f;
  }
  // A torrent whose files may be kept from now on.
  void openTorrent(std::uint64_t torrent) {
    std::lock_guard lock(mu_);
    open_.insert(torrent);
  }
  // Closes the files of a torrent and keeps none of them from now on (reads in progress keep
  // theirs until they end).
  void closeTorrent(std::uint64_t torrent) {
    std::lock_guard lock(mu_);
    open_.erase(torrent);
    for (auto* files : {&reading_, &writing_}) {
      files->remove_if([&](const auto& e) { return e.first.torrent == torrent; });
    }
  }
  void forget(key k) {
    std::lock_guard lock(mu_);
    (k.write ? writing_ : reading_).remove_if([&](const auto& e) { return e.first == k; });
  }

 private:
  using list = std::list<std::pair<key, std::shared_ptr<io::File>>>;
  std::mutex mu_;
  std::set<std::uint64_t> open_;
  list reading_;
  list writing_;
};

struct FileTorrent {
  std::shared_ptr<openFiles> open;
  std::uint64_t id = 0;
  infohash::T ih;
  std::shared_ptr<PieceCompletion> pc;
  std::string base;
  // One per UpvertedFiles entry: the components below base, and their joined text.
  std::vector<std::vector<std::string>> parts;
  std::vector<std::string> paths;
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
    const std::optional<segments::Extent> extent = span(off, buf.size());
    if (!extent) return {0, ErrInvalid()};
    std::size_t done = 0;
    Error err;
    const bool whole = t_->index.Locate(
        *extent,
        [&](int file, segments::Extent e) {
          if (e.Length == 0) return true;
          const auto i = static_cast<std::size_t>(file);
          auto f = t_->open->get({t_->id, file, false},
                                 [&] { return openBeneath(t_->base, t_->parts[i], t_->paths[i], false); });
          if (!f) {
            // Data never written reads as missing, which the caller treats as incomplete.
            err = ostrim::Is(f.error(), io::ErrNotExist()) ? io::ErrEOF() : f.error();
            return false;
          }
          io::IoResult r = (*f)->ReadAt(buf.subspan(done, static_cast<std::size_t>(e.Length)), e.Start);
          done += r.n;
          if (r.err) {
            // The next read opens the file afresh rather than trusting this descriptor.
            t_->open->forget({t_->id, file, false});
            err = r.err;
            return false;
          }
          return true;
        });
    if (!err && (!whole || done < buf.size())) err = io::ErrEOF();
    return {done, err};
  }

  io::IoResult WriteAt(std::span<const std::uint8_t> buf, std::int64_t off) override {
    const std::optional<segments::Extent> extent = span(off, buf.size());
    if (!extent) return {0, ErrInvalid()};
    std::size_t done = 0;
    Error err;
    t_->index.Locate(
        *extent,
        [&](int file, segments::Extent e) {
          const auto i = static_cast<std::size_t>(file);
          auto f = t_->open->get({t_->id, file, true},
                                 [&] { return openBeneath(t_->base, t_->parts[i], t_->paths[i], true); });
          if (!f) {
            err = f.error();
            return false;
          }
          io::IoResult w = (*f)->WriteAt(buf.subspan(done, static_cast<std::size_t>(e.Length)), e.Start);
          done += w.n;
          if (w.err) {
            // The next write opens (and makes) the file afresh rather than trusting this descriptor.
            t_->open->forget({t_->id, file, true});
            err = w.err;
            return false;
          }
          return true;
        });
    if (!err && done < buf.size()) err = io::ErrShortWrite();
    return {done, err};
  }

 private:
  // The torrent-wide extent of a piece-relative range; none when it starts before the torrent or
  // its end does not fit (possible only for an info that was never validated).
  std::optional<segments::Extent> span(std::int64_t off, std::size_t len) const {
    std::int64_t start = 0;
    std::int64_t end = 0;
    if (off < 0 || len > static_cast<std::size_t>(INT64_MAX) ||
        __builtin_add_overflow(offset_, off, &start) || start < 0 ||
        __builtin_add_overflow(start, static_cast<std::int64_t>(len), &end)) {
      return std::nullopt;
    }
    return segments::Extent{start, static_cast<std::int64_t>(len)};
  }

  std::shared_ptr<FileTorrent> t_;
  int index_;
  std::int64_t offset_;
};

std::string joinSlash(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

// A padding file under the name padding files are given, ".pad/N" for N bytes of zeros: every
// such file of a torrent holds the same bytes, so they may share one file on disk, as they do
// for every client that does not know padding (libtorrent puts two of one size in a torrent).
bool isPadding(const std::vector<std::string>& parts, std::int64_t length) {
  return parts.size() == 3 && parts[1] == ".pad" && parts[2] == std::to_string(length);
}

// Two files of one torrent must not land on the same file, and no file may stand where another
// needs a directory: either would make pieces overwrite each other's data.
Error checkCollisions(const std::vector<std::vector<std::string>>& files, const std::vector<std::int64_t>& lengths) {
  std::set<std::string, std::less<>> seen;
  std::set<std::string, std::less<>> padding;
  std::set<std::string, std::less<>> dirs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& parts = files[i];
    const std::string path = joinSlash(parts);
    const bool pad = isPadding(parts, lengths[i]);
    if (pad && padding.contains(path)) continue;
    if (pad) padding.insert(path);
    if (!seen.insert(path).second) {
      return ostrim::Errorf("file path %q collides with another file of the torrent", path);
    }
    std::string prefix;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      if (i) prefix += '/';
      prefix += parts[i];
      dirs.insert(prefix);
    }
  }
  for (const std::string& path : seen) {
    if (dirs.contains(path)) {
      return ostrim::Errorf("file path %q collides with another file of the torrent", path);
    }
  }
  return {};
}

class FileClient final : public ClientImpl {
 public:
  FileClient(std::string baseDir, std::shared_ptr<PieceCompletion> pc)
      : baseDir_(std::move(baseDir)), pc_(std::move(pc)) {}

  Result<TorrentImpl> OpenTorrent(const metainfo::Info* info, const infohash::T& ih) override {
    auto t = std::make_shared<FileTorrent>();
    t->open = openFiles_;
    t->id = nextTorrentID_.fetch_add(1);
    t->ih = ih;
    t->pc = pc_;
    t->base = baseDir_;
    if (Error err = CheckPathComponent(info->BestName())) return std::unexpected(err);
    if (IsCompletionFileName(info->BestName())) {
      return std::unexpected(ostrim::Errorf("torrent name %q is reserved for piece completion", info->BestName()));
    }
    std::vector<std::int64_t> lengths;
    std::int64_t total = 0;
    for (const metainfo::FileInfo& fi : info->UpvertedFiles()) {
      std::vector<std::string> parts{info->BestName()};
      if (info->IsDir()) {
        if (fi.BestPath().empty()) return std::unexpected(ostrim::NewError("empty file path"));
        for (const std::string& c : fi.BestPath()) {
          if (Error err = CheckPathComponent(c)) return std::unexpected(err);
          parts.push_back(c);
        }
      }
      if (fi.Length < 0) return std::unexpected(ostrim::NewError("negative file length"));
      if (__builtin_add_overflow(total, fi.Length, &total)) {
        return std::unexpected(ostrim::NewError("total length too large"));
      }
      t->paths.push_back((fs::path(baseDir_) / joinSlash(parts)).string());
      t->parts.push_back(std::move(parts));
      lengths.push_back(fi.Length);
    }
    if (Error err = checkCollisions(t->parts, lengths)) return std::unexpected(err);
    t->index = segments::NewIndex(lengths);
    // Zero-length files get no writes, so they are made now. A failure shows when the file is
    // used, as for any other file.
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      if (lengths[i] == 0) (void)openBeneath(t->base, t->parts[i], t->paths[i], true);
    }
    TorrentImpl impl;
    impl.Piece = [t](const metainfo::Piece& p) -> std::shared_ptr<PieceImpl> {
      return std::make_shared<FilePiece>(t, p.Index(), p.Offset());
    };
    t->open->openTorrent(t->id);
    impl.Close = [t] {
      t->open->closeTorrent(t->id);
      return Error();
    };
    impl.Flush = [] { return Error(); };
    return impl;
  }

 private:
  std::string baseDir_;
  std::shared_ptr<PieceCompletion> pc_;
  std::shared_ptr<openFiles> openFiles_ = std::make_shared<openFiles>();
  std::atomic<std::uint64_t> nextTorrentID_{1};
};

}  // namespace

std::shared_ptr<ClientImpl> NewFile(std::string baseDir, std::shared_ptr<PieceCompletion> pc) {
  if (!pc) pc = baseDir.empty() ? NewMapPieceCompletion() : NewFilePieceCompletion(baseDir);
  return std::make_shared<FileClient>(std::move(baseDir), std::move(pc));
}

}  // namespace torrent::storage
