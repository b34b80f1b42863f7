#pragma once
// The byte sources and sinks the codec reads from and writes to, with the semantics of Go's
// io.Reader / io.ByteReader / io.Writer: a read may return fewer bytes than asked together with
// an error, and the end of input is the error value ErrEOF().

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "base/error.h"

namespace ostrim::rlp {

// "EOF": the input ended where an end is allowed.
const Error& ErrEOF();
// "unexpected EOF": the input ended inside an item.
const Error& ErrUnexpectedEOF();
// "multiple Read calls return no data or error": a reader that makes no progress.
const Error& ErrNoProgress();

class Reader {
 public:
  virtual ~Reader() = default;
  // Fills a prefix of buf; returns the count and, possibly together with it, an error.
  virtual std::pair<std::size_t, Error> Read(std::span<std::uint8_t> buf) = 0;
};

class ByteReader : public Reader {
 public:
  virtual std::pair<std::uint8_t, Error> ReadByte() = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  virtual std::pair<std::size_t, Error> Write(std::span<const std::uint8_t> data) = 0;
};

// A reader over bytes held by the caller, who keeps them alive while it is read.
class BytesReader final : public ByteReader {
 public:
  BytesReader() = default;
  explicit BytesReader(std::span<const std::uint8_t> data) : data_(data) {}

  void Reset(std::span<const std::uint8_t> data) {
    data_ = data;
    pos_ = 0;
  }
  // Bytes not read yet.
  std::size_t Len() const { return data_.size() - pos_; }

  std::pair<std::size_t, Error> Read(std::span<std::uint8_t> buf) override;
  std::pair<std::uint8_t, Error> ReadByte() override {
    if (pos_ >= data_.size()) return {0, ErrEOF()};
    return {data_[pos_++], Error()};
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// Gives byte-at-a-time reads to a reader that lacks them.
class BufferedReader final : public ByteReader {
 public:
  explicit BufferedReader(Reader& r) : r_(&r) {}

  std::pair<std::size_t, Error> Read(std::span<std::uint8_t> buf) override;
  std::pair<std::uint8_t, Error> ReadByte() override;

 private:
  Error fill();

  Reader* r_;
  std::vector<std::uint8_t> buf_ = std::vector<std::uint8_t>(4096);
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  Error err_;
};

// Appends everything written to a byte vector.
class VectorWriter final : public Writer {
 public:
  explicit VectorWriter(std::vector<std::uint8_t>& out) : out_(&out) {}
  std::pair<std::size_t, Error> Write(std::span<const std::uint8_t> data) override {
    out_->insert(out_->end(), data.begin(), data.end());
    return {data.size(), Error()};
  }

 private:
  std::vector<std::uint8_t>* out_;
};

}  // namespace ostrim::rlp
