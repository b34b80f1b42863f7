/*
 * Turns POSIX descriptor calls into the count-and-error results of the stream interfaces. Open or
 * FromFd hands a descriptor to a File, which owns it until Close or the destructor gives it back;
 * fd_ at -1 marks a closed file. A failed call's errno goes through ErrnoError and is then wrapped
 * in a PathError naming the operation and path. Read returns after one successful call, while the
 * other transfers loop until the buffer is done.
 */
#include "torrent/io/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace torrent::io {

const Error& ErrNotExist() {
  static const Error e = ostrim::NewError("file does not exist");
  return e;
}

namespace {

std::string lowerFirst(std::string s) {
  // strerror capitalises; the texts users compare against are lower case.
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

// Keeps the errno itself, so the text is made only when asked for and ENOENT matches ErrNotExist()
// although strerror words it differently.
class LowerErrnoErr final : public ostrim::ErrorImpl {
 public:
  explicit LowerErrnoErr(int e) : errnum(e) {}
  std::string message() const override { return lowerFirst(std::strerror(errnum)); }
  bool is(const Error& target) const override {
    return errnum == ENOENT && target == ErrNotExist();
  }
  int errnum;
};

}  // namespace

Error ErrnoError(int errnum) { return ostrim::MakeError<LowerErrnoErr>(errnum); }

Result<std::unique_ptr<File>> File::Open(const std::string& path, int flags, int mode) {
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor from leaking into programs started with exec.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(ostrim::MakeError<PathError>("open", path, ErrnoError(errno)));
  return std::unique_ptr<File>(new File(fd, path));
}

std::unique_ptr<File> File::FromFd(int fd, std::string path) {
  return std::unique_ptr<File>(new File(fd, std::move(path)));
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

IoResult File::Read(std::span<std::uint8_t> buf) {
  if (fd_ < 0) return {0, ostrim::MakeError<PathError>("read", path_, ostrim::NewError("file already closed"))};
  // read(2) can answer 0 for an empty buffer too, which would pass for the end of the file below.
  if (buf.empty()) return {0, {}};
  for (;;) {
    const ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {0, ostrim::MakeError<PathError>("read", path_, ErrnoError(errno))};
    if (n == 0) return {0, ErrEOF()};
    return {static_cast<std::size_t>(n), {}};
  }
}

IoResult File::Write(std::span<const std::uint8_t> buf) {
  std::size_t done = 0;
  // The kernel may take only part of the bytes; done moves the start forward and, on failure,
  // tells how much got out.
  while (done < buf.size()) {
    const ssize_t n = ::write(fd_, buf.data() + done, buf.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {done, ostrim::MakeError<PathError>("write", path_, ErrnoError(errno))};
    done += static_cast<std::size_t>(n);
  }
  return {done, {}};
}

// Loops over short reads, so a count below buf.size() comes with an error. With 10 bytes in the
// file, 8 wanted at offset 6 give 4, then 0, hence {4, ErrEOF}. pread leaves the position used by
// Read alone.
IoResult File::ReadAt(std::span<std::uint8_t> buf, std::int64_t off) {
  if (off < 0) return {0, ostrim::MakeError<PathError>("readat", path_, ostrim::NewError("negative offset"))};
  std::size_t done = 0;
  while (done < buf.size()) {
    const ssize_t n = ::pread(fd_, buf.data() + done, buf.size() - done,
                              static_cast<off_t>(off + static_cast<std::int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {done, ostrim::MakeError<PathError>("read", path_, ErrnoError(errno))};
    if (n == 0) return {done, ErrEOF()};
    done += static_cast<std::size_t>(n);
  }
  return {done, {}};
}

IoResult File::WriteAt(std::span<const std::uint8_t> buf, std::int64_t off) {
  if (off < 0) return {0, ostrim::MakeError<PathError>("writeat", path_, ostrim::NewError("negative offset"))};
  std::size_t done = 0;
  while (done < buf.size()) {
    const ssize_t n = ::pwrite(fd_, buf.data() + done, buf.size() - done,
                               static_cast<off_t>(off + static_cast<std::int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {done, ostrim::MakeError<PathError>("write", path_, ErrnoError(errno))};
    done += static_cast<std::size_t>(n);
  }
  return {done, {}};
}

Error File::Close() {
  if (fd_ < 0) return ostrim::MakeError<PathError>("close", path_, ostrim::NewError("file already closed"));
  const int rc = ::close(fd_);
  // Cleared whatever close returned: the number may soon belong to another file, so neither a
  // second Close nor the destructor may use it.
  fd_ = -1;
  // Linux releases the descriptor even on EINTR, so that counts as closed and is not retried.
  if (rc < 0 && errno != EINTR) return ostrim::MakeError<PathError>("close", path_, ErrnoError(errno));
  return {};
}

Error File::Sync() {
  if (::fsync(fd_) < 0) return ostrim::MakeError<PathError>("sync", path_, ErrnoError(errno));
  return {};
}

Result<std::int64_t> File::Size() {
  struct stat st {};
  if (::fstat(fd_, &st) < 0) return std::unexpected(ostrim::MakeError<PathError>("stat", path_, ErrnoError(errno)));
  return static_cast<std::int64_t>(st.st_size);
}

// Growing the file fills it with zero bytes; the position used by Read and Write stays put.
Error File::Truncate(std::int64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) < 0) {
    return ostrim::MakeError<PathError>("truncate", path_, ErrnoError(errno));
  }
  return {};
}

}  // namespace torrent::io
