#pragma once
// Byte streams in the shape the engine's codecs and storage expect: short reads and writes are
// reported with a count and an error, and the end of input is a well-known error value.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace torrent::io {

using ostrim::Error;
template <class T>
using Result = ostrim::Result<T>;

// "EOF": the input ended where an end was allowed.
const Error& ErrEOF();
// "unexpected EOF": the input ended inside something that needed more.
const Error& ErrUnexpectedEOF();
// "short write": a writer accepted fewer bytes than given without saying why.
const Error& ErrShortWrite();
// "multiple Read calls return no data or error": a reader that makes no progress.
const Error& ErrNoProgress();
// "io: read/write on closed pipe".
const Error& ErrClosedPipe();

// How much a transfer moved, and why it stopped early (nil when it did not).
struct IoResult {
  std::size_t n = 0;
  Error err;
};

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to buf.size() bytes. Gives n > 0 or an error (ErrEOF at the end), or both.
  virtual IoResult Read(std::span<std::uint8_t> buf) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of buf or reports why not.
  virtual IoResult Write(std::span<const std::uint8_t> buf) = 0;
};

class Closer {
 public:
  virtual ~Closer() = default;
  virtual Error Close() = 0;
};

class ReadCloser : public Reader, public Closer {};

// A two-way byte stream (a connection).
class ReadWriter : public Reader, public Writer {};

// A reader that hands out single bytes and can give back the last one.
class ByteScanner : public Reader {
 public:
  virtual Result<std::uint8_t> ReadByte() = 0;
  virtual Error UnreadByte() = 0;
};

class ReaderAt {
 public:
  virtual ~ReaderAt() = default;
  virtual IoResult ReadAt(std::span<std::uint8_t> buf, std::int64_t off) = 0;
};

class WriterTo {
 public:
  virtual ~WriterTo() = default;
  struct Copied {
    std::int64_t n = 0;
    Error err;
  };
  virtual Copied WriteTo(Writer& w) = 0;
};

struct CopyResult {
  std::int64_t n = 0;
  Error err;
};

// Reads exactly buf.size() bytes: ErrEOF when nothing came, ErrUnexpectedEOF when part did.
IoResult ReadFull(Reader& r, std::span<std::uint8_t> buf);
// Copies until the end of r (which is not an error).
CopyResult Copy(Writer& w, Reader& r);
// Copies exactly n bytes; fewer give ErrEOF (the reader's end) or the failure met.
CopyResult CopyN(Writer& w, Reader& r, std::int64_t n);
// Reads everything until the end; the end itself is no error.
Result<std::vector<std::uint8_t>> ReadAll(Reader& r);
// Writes all of s.
Error WriteString(Writer& w, std::string_view s);

// Reads from an in-memory byte range the caller keeps alive.
class BytesReader final : public ByteScanner, public ReaderAt {
 public:
  explicit BytesReader(std::span<const std::uint8_t> data) : data_(data) {}
  explicit BytesReader(std::string_view s)
      : data_(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()) {}

  IoResult Read(std::span<std::uint8_t> buf) override;
  Result<std::uint8_t> ReadByte() override;
  Error UnreadByte() override;
  IoResult ReadAt(std::span<std::uint8_t> buf, std::int64_t off) override;

  // Bytes not yet read.
  std::size_t Len() const { return data_.size() - pos_; }
  std::size_t Pos() const { return pos_; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  bool canUnread_ = false;
};

// Appends everything written to a byte vector the caller owns.
class VectorWriter final : public Writer {
 public:
  explicit VectorWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  IoResult Write(std::span<const std::uint8_t> buf) override;

 private:
  std::vector<std::uint8_t>& out_;
};

// Passes at most n bytes of r, then reports ErrEOF.
class LimitedReader final : public Reader {
 public:
  LimitedReader(Reader& r, std::int64_t n) : r_(r), n_(n) {}
  IoResult Read(std::span<std::uint8_t> buf) override;
  std::int64_t Remaining() const { return n_; }

 private:
  Reader& r_;
  std::int64_t n_;
};

// Reads a window [off, off+n) of a ReaderAt as a stream.
class SectionReader final : public Reader {
 public:
  SectionReader(ReaderAt& r, std::int64_t off, std::int64_t n) : r_(r), off_(off), limit_(off + n) {}
  IoResult Read(std::span<std::uint8_t> buf) override;

 private:
  ReaderAt& r_;
  std::int64_t off_;
  std::int64_t limit_;
};

// Buffers a reader and offers single bytes with one byte of push-back.
class BufferedReader final : public ByteScanner {
 public:
  explicit BufferedReader(Reader& r, std::size_t size = 4096) : r_(r), buf_(size) {}
  IoResult Read(std::span<std::uint8_t> buf) override;
  Result<std::uint8_t> ReadByte() override;
  Error UnreadByte() override;

 private:
  Error fill();
  Reader& r_;
  std::vector<std::uint8_t> buf_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  int lastByte_ = -1;
  Error err_;
};

}  // namespace torrent::io
