/*
 * Supplies the end-of-input errors and the reads that report a count and an error side by side.
 * BufferedReader serves Read and ReadByte from one buffer, refilled through fill only when it is
 * empty. An error that arrives together with data is held in err_ until that data has been handed
 * out.
 */
#include "rlp/io.h"

#include <algorithm>
#include <cstring>

namespace ostrim::rlp {

const Error& ErrEOF() {
  static const Error e = NewError("EOF");
  return e;
}

const Error& ErrUnexpectedEOF() {
  static const Error e = NewError("unexpected EOF");
  return e;
}

const Error& ErrNoProgress() {
  static const Error e = NewError("multiple Read calls return no data or error");
  return e;
}

std::pair<std::size_t, Error> BytesReader::Read(std::span<std::uint8_t> buf) {
  // A zero-length read at the end succeeds, so asking for nothing is not mistaken for running out.
  if (pos_ >= data_.size()) return {0, buf.empty() ? Error() : ErrEOF()};
  const std::size_t n = std::min(buf.size(), data_.size() - pos_);
  if (n) std::memcpy(buf.data(), data_.data() + pos_, n);
  pos_ += n;
  return {n, Error()};
}

Error BufferedReader::fill() {
  begin_ = end_ = 0;
  // A reader that keeps answering nothing would otherwise spin forever.
  for (int tries = 0; tries < 100; ++tries) {
    auto [n, err] = r_->Read(buf_);
    end_ = std::min(n, buf_.size());
    if (end_ > 0) {
      err_ = err;
      return Error();
    }
    if (err) return err;
  }
  return ErrNoProgress();
}

std::pair<std::size_t, Error> BufferedReader::Read(std::span<std::uint8_t> buf) {
  if (buf.empty()) return {0, Error()};
  if (begin_ == end_) {
    if (err_) {
      // The held error is delivered once; after that the next call goes to the wrapped reader
      // again.
      Error e = std::move(err_);
      err_ = Error();
      return {0, e};
    }
    if (Error e = fill()) return {0, e};
  }
  const std::size_t n = std::min(buf.size(), end_ - begin_);
  std::memcpy(buf.data(), buf_.data() + begin_, n);
  begin_ += n;
  return {n, Error()};
}

std::pair<std::uint8_t, Error> BufferedReader::ReadByte() {
  std::uint8_t b = 0;
  auto [n, err] = Read(std::span<std::uint8_t>(&b, 1));
  if (n == 1) return {b, Error()};
  return {0, err ? err : ErrEOF()};
}

}  // namespace ostrim::rlp
