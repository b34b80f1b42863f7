#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <boost/crc.hpp>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "torrent/io/file.h"
#include "torrent/io/io.h"
#include "torrent/storage/completion.h"

namespace torrent::storage {

// The file: a header (magic, info hash, CRC-32C of both), then 8-byte records appended in the
// order the marks were made: the piece index with the completion in its top bit, and the
// CRC-32C of the info hash and those 4 bytes. The last record of a piece holds. Appends never
// rewrite a whole record, so a kill can at most leave a partial last record, which is ignored
// and then written over.
// A record whose check fails means the file was damaged some other way: nothing in it is
// trusted then. When most records are stale the file is rewritten whole, to a temporary name
// that replaces it with rename.

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::uint8_t, 8> magic{'o', 's', 't', 'r', 'i', 'm', 'p', 'c'};
constexpr std::size_t headerSize = magic.size() + infohash::Size + 4;
constexpr std::size_t recordSize = 8;
constexpr std::uint32_t completeBit = 0x8000'0000u;
// Stale records allowed beyond the live ones before the file is rewritten.
constexpr std::size_t slackRecords = 4096;

using crc32c = boost::crc_optimal<32, 0x1EDC6F41, 0xFFFFFFFF, 0xFFFFFFFF, true, true>;

void putU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t getU32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}

std::array<std::uint8_t, headerSize> header(const infohash::T& ih) {
  std::array<std::uint8_t, headerSize> h{};
  std::memcpy(h.data(), magic.data(), magic.size());
  std::memcpy(h.data() + magic.size(), ih.data(), ih.size());
  crc32c c;
  c.process_bytes(h.data(), headerSize - 4);
  putU32(h.data() + headerSize - 4, c.checksum());
  return h;
}

std::array<std::uint8_t, recordSize> record(const infohash::T& ih, int index, bool complete) {
  std::array<std::uint8_t, recordSize> r{};
  putU32(r.data(), static_cast<std::uint32_t>(index) | (complete ? completeBit : 0));
  crc32c c;
  c.process_bytes(ih.data(), ih.size());
  c.process_bytes(r.data(), 4);
  putU32(r.data() + 4, c.checksum());
  return r;
}

Error errnoError(const char* op, const std::string& path) {
  return ostrim::MakeError<io::PathError>(op, path, io::ErrnoError(errno));
}

Error writeAll(int fd, std::span<const std::uint8_t> b, off_t off) {
  while (!b.empty()) {
    const ssize_t n = ::pwrite(fd, b.data(), b.size(), off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? io::ErrnoError(errno) : io::ErrShortWrite();
    b = b.subspan(static_cast<std::size_t>(n));
    off += n;
  }
  return {};
}

// What a file held: the marks, and how many whole, sound bytes lead it. Damaged: marks is empty
// and the file must be replaced before anything is appended.
struct loaded {
  std::map<int, bool> marks;
  std::size_t records = 0;
  off_t soundEnd = 0;
  bool damaged = false;
};

loaded parse(std::span<const std::uint8_t> b, const infohash::T& ih) {
  loaded l;
  const auto h = header(ih);
  if (b.size() < headerSize || !std::equal(h.begin(), h.end(), b.begin())) {
    l.damaged = true;
    return l;
  }
  std::size_t off = headerSize;
  for (; off + recordSize <= b.size(); off += recordSize) {
    const std::uint32_t v = getU32(b.data() + off);
    const bool complete = (v & completeBit) != 0;
    const int index = static_cast<int>(v & ~completeBit);
    const auto want = record(ih, index, complete);
    if (!std::equal(want.begin(), want.end(), b.begin() + static_cast<std::ptrdiff_t>(off))) {
      return loaded{{}, 0, 0, true};
    }
    l.marks[index] = complete;
    ++l.records;
  }
  l.soundEnd = static_cast<off_t>(off);
  return l;
}

class torrentLog {
 public:
  torrentLog(std::string path, std::string dir, const infohash::T& ih)
      : path_(std::move(path)), dir_(std::move(dir)), ih_(ih) {
    load();
  }
  torrentLog(const torrentLog&) = delete;
  torrentLog& operator=(const torrentLog&) = delete;

  Completion get(int index) const {
    const auto it = marks_.find(index);
    if (it == marks_.end()) return {};
    return Completion{it->second, true, {}};
  }

  Error set(int index, bool complete) {
    const auto it = marks_.find(index);
    if (it != marks_.end() && it->second == complete && !replace_) return {};
    marks_[index] = complete;
    if (!exists_ || replace_ || records_ >= marks_.size() + slackRecords) return rewrite();
    if (Error err = append(record(ih_, index, complete))) {
      // A partial record may be left: the whole file is written afresh by the next mark.
      replace_ = true;
      return err;
    }
    end_ += static_cast<off_t>(recordSize);
    ++records_;
    return {};
  }

 private:
  void load() {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      // No file is a torrent never marked; anything else that stops the read leaves the file
      // to be replaced, never trusted.
      replace_ = errno != ENOENT;
      return;
    }
    std::vector<std::uint8_t> b;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
      b.resize(static_cast<std::size_t>(st.st_size));
      std::size_t got = 0;
      while (got < b.size()) {
        const ssize_t n = ::pread(fd, b.data() + got, b.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      b.resize(got);
    }
    ::close(fd);
    loaded l = ok ? parse(b, ih_) : loaded{{}, 0, 0, true};
    if (l.damaged) {
      replace_ = true;
      return;
    }
    marks_ = std::move(l.marks);
    records_ = l.records;
    end_ = l.soundEnd;
    exists_ = true;
  }

  // Opened for each record rather than kept open: a client may hold many torrents, and marks come
  // one per verified piece.
  Error append(std::span<const std::uint8_t> r) {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errnoError("open", path_);
    // At the end of the sound records: a partial record a kill left behind is written over.
    Error err = writeAll(fd, r, end_);
    ::close(fd);
    return err ? ostrim::MakeError<io::PathError>("write", path_, err) : Error();
  }

  // Writes every mark to a new file that replaces the old one whole.
  Error rewrite() {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    const std::string tmp = path_ + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return errnoError("open", tmp);
    std::vector<std::uint8_t> b;
    b.reserve(headerSize + marks_.size() * recordSize);
    const auto h = header(ih_);
    b.insert(b.end(), h.begin(), h.end());
    for (const auto& [index, complete] : marks_) {
      const auto r = record(ih_, index, complete);
      b.insert(b.end(), r.begin(), r.end());
    }
    Error err = writeAll(fd, b, 0);
    if (!err && ::fsync(fd) != 0) err = io::ErrnoError(errno);
    ::close(fd);
    if (!err && ::rename(tmp.c_str(), path_.c_str()) != 0) err = io::ErrnoError(errno);
    if (err) {
      ::unlink(tmp.c_str());
      return ostrim::MakeError<io::PathError>("write", tmp, err);
    }
    replace_ = false;
    exists_ = true;
    records_ = marks_.size();
    end_ = static_cast<off_t>(b.size());
    return {};
  }

  std::string path_;
  std::string dir_;
  infohash::T ih_;
  std::map<int, bool> marks_;
  std::size_t records_ = 0;
  off_t end_ = 0;
  bool exists_ = false;
  // The file on disk cannot take appends (damaged, unreadable, or a write failed).
  bool replace_ = false;
};

class FilePieceCompletion final : public PieceCompletion {
 public:
  explicit FilePieceCompletion(std::string dir) : dir_(std::move(dir)) {}

  Completion Get(const PieceKey& key) override {
    std::lock_guard lock(mu_);
    return log(key.InfoHash).get(key.Index);
  }
  Error Set(const PieceKey& key, bool complete) override {
    if (key.Index < 0) return ErrInvalid();
    std::lock_guard lock(mu_);
    return log(key.InfoHash).set(key.Index, complete);
  }
  Error Close() override {
    std::lock_guard lock(mu_);
    logs_.clear();
    return {};
  }

 private:
  torrentLog& log(const infohash::T& ih) {
    auto it = logs_.find(ih);
    if (it == logs_.end()) {
      const std::string path = (fs::path(dir_) / CompletionFileName(ih)).string();
      it = logs_.emplace(ih, std::make_unique<torrentLog>(path, dir_, ih)).first;
    }
    return *it->second;
  }

  std::mutex mu_;
  std::string dir_;
  std::unordered_map<infohash::T, std::unique_ptr<torrentLog>> logs_;
};

}  // namespace

std::string CompletionFileName(const infohash::T& ih) { return "." + ih.HexString() + ".completion"; }

bool IsCompletionFileName(std::string_view name) {
  constexpr std::size_t hexLen = 2 * infohash::Size;
  if (name.size() < 1 + hexLen || name.front() != '.') return false;
  for (const char c : name.substr(1, hexLen)) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  const std::string_view rest = name.substr(1 + hexLen);
  // The second is the name a rewrite goes through.
  return rest == ".completion" || rest == ".completion.tmp";
}

std::shared_ptr<PieceCompletion> NewFilePieceCompletion(std::string dir) {
  return std::make_shared<FilePieceCompletion>(std::move(dir));
}

}  // namespace torrent::storage
