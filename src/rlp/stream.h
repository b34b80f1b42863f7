#pragma once
// Stream: a pull decoder over a byte reader that hands out one RLP item at a time and enforces
// the canonical form. Sizes announced by headers are checked against the enclosing list and the
// input limit before anything is read or allocated, and list nesting is bounded, so hostile input
// ends in an error value.
//
// A stream belongs to one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/error.h"
#include "rlp/errors.h"
#include "rlp/io.h"
#include "rlp/kind.h"

namespace ostrim::rlp {

namespace detail {
struct StreamAccess;
}

class Stream {
 public:
  // Lists nested deeper than this fail with ErrTooDeep().
  static constexpr std::size_t kDefaultMaxDepth = 512;

  struct KindResult {
    rlp::Kind kind;
    std::uint64_t size;  // payload size; 0 for a Byte item
    Error err;
  };

  // Unarmed: Reset before use.
  Stream() = default;
  // inputLimit 0 means none given; a BytesReader then supplies its own length.
  Stream(Reader& r, std::uint64_t inputLimit) { Reset(r, inputLimit); }
  // Reads the bytes, which the caller keeps alive, limited to their length.
  explicit Stream(std::span<const std::uint8_t> input) { Reset(input); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  void Reset(Reader& r, std::uint64_t inputLimit);
  void Reset(std::span<const std::uint8_t> input);

  // The kind and payload size of the next item, without consuming it. An error met while
  // reading the header sticks until the stream moves on.
  KindResult Kind();
  // Enters the next item, which must be a list; returns its payload size.
  Result<std::uint64_t> List();
  // Enters a list whose header the caller has already read.
  void NewList(std::uint64_t size);
  // Leaves the innermost list, which must be fully read.
  Error ListEnd();
  // The content of the next Byte or String item.
  Result<std::vector<std::uint8_t>> Bytes();
  // The next item whole, header included; a list is not entered.
  Result<std::vector<std::uint8_t>> Raw();
  // A canonical integer of at most 8 bytes.
  Result<std::uint64_t> Uint() { return uintBits(64); }
  // A canonical integer of at most maxbits / 8 bytes.
  Result<std::uint64_t> uintBits(unsigned maxbits);
  // A canonical integer of at most 32 bytes, big-endian; valid until the next read.
  Result<std::span<const std::uint8_t>> Uint256Bytes();
  // A canonical integer of any length, big-endian; valid until the next read.
  Result<std::span<const std::uint8_t>> bigIntBytes();
  // 0x80 is false, 0x01 true.
  Result<bool> Bool();

  // Decodes the next item into target, with the decoder chosen by T.
  template <class T>
  Error Decode(T& target);
  // The same through a pointer; a null one is ErrDecodeNullPointer().
  template <class T>
  Error Decode(T* target);

  // Fills buf from the input, charging its length to the open list and the limit.
  Error readFull(std::span<std::uint8_t> buf);

  void setMaxDepth(std::size_t depth) { maxDepth_ = depth; }
  // Unread bytes of an in-memory input given to Reset(span) or a BytesReader.
  std::size_t unreadInput() const;

 private:
  friend struct detail::StreamAccess;

  struct ListPos {
    std::uint64_t pos;   // payload bytes of this list consumed so far
    std::uint64_t size;  // the list's payload size
  };

  void rearm(Reader* r, std::uint64_t inputLimit);
  Error willRead(std::uint64_t n);
  Result<std::uint8_t> readByte();
  Error readRaw(std::span<std::uint8_t> buf);
  Result<std::uint64_t> readUint(unsigned n);
  KindResult readKind();
  Error pushList(std::uint64_t size);
  // Allocates and reads a payload of size bytes into out[offset..]; reads of unlimited input
  // grow the buffer as the bytes arrive instead of trusting the header.
  Error readPayload(std::vector<std::uint8_t>& out, std::size_t offset, std::uint64_t size);

  Reader* r_ = nullptr;
  ByteReader* br_ = nullptr;
  BytesReader own_;
  std::unique_ptr<BufferedReader> buffered_;
  std::uint64_t remaining_ = 0;
  bool limited_ = false;
  std::uint8_t uintbuf_[32] = {};
  int kind_ = -1;  // -1: no header read yet
  std::uint64_t size_ = 0;
  std::uint8_t byteval_ = 0;
  Error kinderr_;
  std::vector<ListPos> stack_;
  std::vector<std::uint8_t> bigbuf_;
  std::size_t maxDepth_ = kDefaultMaxDepth;
};

std::unique_ptr<Stream> NewStream(Reader& r, std::uint64_t inputLimit);

namespace detail {
// What the type decoders reach inside a stream.
struct StreamAccess {
  static std::uint8_t byteValue(const Stream& s) { return s.byteval_; }
  // Consumes the announced Byte item or empty item.
  static void consume(Stream& s) { s.kind_ = -1; }
};
}  // namespace detail

}  // namespace ostrim::rlp

// Stream::Decode is defined with the type decoders.
#include "rlp/decode.h"
