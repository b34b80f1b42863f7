/*
 * Provides the shared stream error values, the copy helpers and small in-memory, limiting and
 * buffering adapters. Data is pulled: Copy and ReadFull call Read, and LimitedReader and
 * SectionReader pass a trimmed request on to their source. A read may bring bytes and an error
 * together, so the bytes are counted or stored before the error is acted on. ErrEOF doubles as the
 * stop signal: Copy takes it as success, while ReadFull and CopyN report an early end as an error.
 */
#include "torrent/io/io.h"

#include <algorithm>
#include <cstring>

namespace torrent::io {

const Error& ErrEOF() {
  static const Error e = ostrim::NewError("EOF");
  return e;
}

const Error& ErrUnexpectedEOF() {
  static const Error e = ostrim::NewError("unexpected EOF");
  return e;
}

const Error& ErrShortWrite() {
  static const Error e = ostrim::NewError("short write");
  return e;
}

const Error& ErrNoProgress() {
  static const Error e = ostrim::NewError("multiple Read calls return no data or error");
  return e;
}

const Error& ErrClosedPipe() {
  static const Error e = ostrim::NewError("io: read/write on closed pipe");
  return e;
}

namespace {

// Readers that keep giving nothing and no error are given up on after this many calls, so a
// broken source cannot spin a caller forever.
constexpr int kMaxEmptyReads = 100;

}  // namespace

// Asks for the missing tail until buf is full; an empty buf never touches r. With 8 bytes wanted,
// 5 followed by the end give {5, ErrUnexpectedEOF}. Empty reads are counted over the whole call,
// not just in a row as in Copy.
IoResult ReadFull(Reader& r, std::span<std::uint8_t> buf) {
  std::size_t n = 0;
  int empty = 0;
  while (n < buf.size()) {
    IoResult got = r.Read(buf.subspan(n));
    n += got.n;
    if (got.err) {
      // An error that arrives with the last needed byte is dropped, since the request was met.
      if (n == buf.size()) return {n, {}};
      if (got.err == ErrEOF()) return {n, n == 0 ? ErrEOF() : ErrUnexpectedEOF()};
      return {n, got.err};
    }
    if (got.n == 0 && ++empty >= kMaxEmptyReads) return {n, ErrNoProgress()};
  }
  return {n, {}};
}

CopyResult Copy(Writer& w, Reader& r) {
  std::vector<std::uint8_t> buf(32 * 1024);
  CopyResult res;
  int empty = 0;
  for (;;) {
    IoResult got = r.Read(buf);
    // Bytes are written before got.err is looked at, because the final read may bring both.
    if (got.n > 0) {
      empty = 0;
      IoResult put = w.Write(std::span<const std::uint8_t>(buf.data(), got.n));
      res.n += static_cast<std::int64_t>(put.n);
      if (put.err) {
        res.err = put.err;
        return res;
      }
      if (put.n != got.n) {
        res.err = ErrShortWrite();
        return res;
      }
    } else if (!got.err && ++empty >= kMaxEmptyReads) {
      res.err = ErrNoProgress();
      return res;
    }
    if (got.err) {
      if (got.err != ErrEOF()) res.err = got.err;
      return res;
    }
  }
}

// LimitedReader ends the stream after n bytes, which Copy takes as success, so only the count
// shows whether r ran dry. For n = 10 and a 6-byte source, Copy gives 6 and no error, which
// becomes {6, ErrEOF}; a real failure is kept.
CopyResult CopyN(Writer& w, Reader& r, std::int64_t n) {
  LimitedReader lr(r, n);
  CopyResult res = Copy(w, lr);
  if (res.n == n) return {n, {}};
  if (res.n < n && !res.err) res.err = ErrEOF();
  return res;
}

Result<std::vector<std::uint8_t>> ReadAll(Reader& r) {
  std::vector<std::uint8_t> out;
  VectorWriter w(out);
  CopyResult res = Copy(w, r);
  if (res.err) return std::unexpected(res.err);
  return out;
}

Error WriteString(Writer& w, std::string_view s) {
  IoResult res = w.Write(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  if (res.err) return res.err;
  if (res.n != s.size()) return ErrShortWrite();
  return {};
}

IoResult BytesReader::Read(std::span<std::uint8_t> buf) {
  canUnread_ = false;
  if (pos_ >= data_.size()) return {0, buf.empty() ? Error() : ErrEOF()};
  const std::size_t n = std::min(buf.size(), data_.size() - pos_);
  if (n) std::memcpy(buf.data(), data_.data() + pos_, n);
  pos_ += n;
  if (n) canUnread_ = true;
  return {n, {}};
}

Result<std::uint8_t> BytesReader::ReadByte() {
  canUnread_ = false;
  if (pos_ >= data_.size()) return std::unexpected(ErrEOF());
  canUnread_ = true;
  return data_[pos_++];
}

// Works once after a read that delivered something; a second call in a row fails.
Error BytesReader::UnreadByte() {
  if (!canUnread_ || pos_ == 0) return ostrim::NewError("bytes.Reader.UnreadByte: at beginning of slice");
  canUnread_ = false;
  --pos_;
  return {};
}

// Leaves pos_ alone, so it can be mixed with Read. Asking for 4 bytes at offset 8 of 10 gives {2,
// ErrEOF}.
IoResult BytesReader::ReadAt(std::span<std::uint8_t> buf, std::int64_t off) {
  if (off < 0) return {0, ostrim::NewError("bytes.Reader.ReadAt: negative offset")};
  if (static_cast<std::uint64_t>(off) >= data_.size()) return {0, ErrEOF()};
  const std::size_t start = static_cast<std::size_t>(off);
  const std::size_t n = std::min(buf.size(), data_.size() - start);
  if (n) std::memcpy(buf.data(), data_.data() + start, n);
  return {n, n < buf.size() ? ErrEOF() : Error()};
}

IoResult VectorWriter::Write(std::span<const std::uint8_t> buf) {
  out_.insert(out_.end(), buf.begin(), buf.end());
  return {buf.size(), {}};
}

IoResult LimitedReader::Read(std::span<std::uint8_t> buf) {
  if (n_ <= 0) return {0, ErrEOF()};
  // Trimming the request keeps bytes past the limit in r for its next user. The unsigned
  // comparison works because n_ is positive here.
  if (static_cast<std::uint64_t>(buf.size()) > static_cast<std::uint64_t>(n_)) {
    buf = buf.first(static_cast<std::size_t>(n_));
  }
  IoResult got = r_.Read(buf);
  n_ -= static_cast<std::int64_t>(got.n);
  return got;
}

IoResult SectionReader::Read(std::span<std::uint8_t> buf) {
  if (off_ >= limit_) return {0, ErrEOF()};
  if (static_cast<std::uint64_t>(buf.size()) > static_cast<std::uint64_t>(limit_ - off_)) {
    buf = buf.first(static_cast<std::size_t>(limit_ - off_));
  }
  IoResult got = r_.ReadAt(buf, off_);
  off_ += static_cast<std::int64_t>(got.n);
  // A full read that ends exactly at the window's end is not the end of the stream yet.
  if (got.err == ErrEOF() && got.n == buf.size() && got.n > 0) got.err = {};
  return got;
}

// Call only when the buffer is used up, as both indexes are reset. The source's error stays in
// err_; if bytes came with it, this call returns nil and the next one the error, so the data
// reaches the caller first.
Error BufferedReader::fill() {
  if (err_) return err_;
  start_ = 0;
  end_ = 0;
  for (int i = 0; i < kMaxEmptyReads; ++i) {
    IoResult got = r_.Read(buf_);
    end_ = got.n;
    if (got.err) err_ = got.err;
    if (got.n > 0) return {};
    if (got.err) return got.err;
  }
  err_ = ErrNoProgress();
  return err_;
}

IoResult BufferedReader::Read(std::span<std::uint8_t> buf) {
  if (buf.empty()) return {0, {}};
  if (start_ == end_) {
    // Large reads skip the buffer.
    if (buf.size() >= buf_.size()) {
      // A failure held back by an earlier fill must come out before the source is read again.
      if (err_) return {0, err_};
      IoResult got = r_.Read(buf);
      if (got.n > 0) lastByte_ = buf[got.n - 1];
      if (got.err) err_ = got.err;
      return got;
    }
    if (Error e = fill(); e && start_ == end_) {
      return {0, e};
    }
  }
  const std::size_t n = std::min(buf.size(), end_ - start_);
  std::memcpy(buf.data(), buf_.data() + start_, n);
  start_ += n;
  // Neither buf nor the buffer is empty here, so n is at least 1 and n - 1 cannot wrap.
  lastByte_ = buf[n - 1];
  return {n, {}};
}

Result<std::uint8_t> BufferedReader::ReadByte() {
  if (start_ == end_) {
    if (Error e = fill(); e && start_ == end_) {
      lastByte_ = -1;
      return std::unexpected(e);
    }
  }
  const std::uint8_t b = buf_[start_++];
  lastByte_ = b;
  return b;
}

Error BufferedReader::UnreadByte() {
  if (lastByte_ < 0) return ostrim::NewError("bufio: invalid use of UnreadByte");
  if (start_ > 0) {
    --start_;
  } else {
    // The byte came through a direct read; make room for it in front.
    buf_[0] = static_cast<std::uint8_t>(lastByte_);
    end_ = 1;
  }
  lastByte_ = -1;
  return {};
}

}  // namespace torrent::io
