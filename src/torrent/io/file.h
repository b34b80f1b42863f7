#pragma once
// Files through the stream interfaces, with errors worded as "op path: reason".

#include <fcntl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "torrent/io/io.h"

namespace torrent::io {

// An error about a path: "<op> <path>: <reason>"; the reason stays testable (ErrNotExist...).
class PathError final : public ostrim::ErrorImpl {
 public:
  PathError(std::string op, std::string path, Error err)
      : Op(std::move(op)), Path(std::move(path)), Err(std::move(err)) {}
  std::string message() const override { return Op + " " + Path + ": " + Err.message(); }
  std::vector<Error> unwrap() const override { return {Err}; }

  std::string Op;
  std::string Path;
  Error Err;
};

// The error for an errno value; ENOENT is ErrNotExist() so callers can test it.
Error ErrnoError(int errnum);
// "file does not exist".
const Error& ErrNotExist();

class File final : public ReadCloser, public Writer, public ReaderAt {
 public:
  // flags as for open(2); mode for created files.
  static Result<std::unique_ptr<File>> Open(const std::string& path, int flags = O_RDONLY,
                                            int mode = 0644);
  // Takes ownership of an open descriptor; path names it in error texts.
  static std::unique_ptr<File> FromFd(int fd, std::string path);
  ~File() override;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  IoResult Read(std::span<std::uint8_t> buf) override;
  IoResult Write(std::span<const std::uint8_t> buf) override;
  IoResult ReadAt(std::span<std::uint8_t> buf, std::int64_t off) override;
  IoResult WriteAt(std::span<const std::uint8_t> buf, std::int64_t off);
  Error Close() override;
  Error Sync();
  Result<std::int64_t> Size();
  Error Truncate(std::int64_t size);
  const std::string& Name() const { return path_; }

 private:
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

}  // namespace torrent::io
