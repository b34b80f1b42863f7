#pragma once
// The encode buffer: the output so far with every list header left out, and the lists'
// positions and sizes, so that nested lists never shift bytes while encoding; the headers are
// put in place when the result is produced.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"
#include "rlp/io.h"

namespace ostrim::rlp {

// Writes the value in the fewest big-endian bytes (at least one) and returns the count, 1..8.
std::size_t putint(std::uint8_t* buf, std::uint64_t v);
// The number of bytes putint writes for v.
std::size_t intsize(std::uint64_t v);
// Writes a String (0x80, 0xB7) or List (0xC0, 0xF7) header for size; returns its length.
std::size_t puthead(std::uint8_t* buf, std::uint8_t smalltag, std::uint8_t largetag,
                    std::uint64_t size);
// The length of the header puthead writes.
inline std::size_t headsize(std::uint64_t size) { return size < 56 ? 1 : 1 + intsize(size); }

class EncBuffer final : public Writer {
 public:
  struct ListHead {
    std::size_t offset;  // where the payload begins in str
    std::size_t size;    // while open: lhsize at opening; closed: payload length with headers
  };

  void reset() {
    str.clear();
    lheads.clear();
    lhsize = 0;
  }

  // Appends the bytes unchanged.
  std::pair<std::size_t, Error> Write(std::span<const std::uint8_t> data) override {
    str.insert(str.end(), data.begin(), data.end());
    return {data.size(), Error()};
  }

  void encodeStringHeader(std::size_t size);
  void encodeString(std::span<const std::uint8_t> b);
  void encodeUint(std::uint64_t v);
  // Opens a list and returns its index for listEnd.
  std::size_t list() {
    lheads.push_back({str.size(), lhsize});
    return lheads.size() - 1;
  }
  void listEnd(std::size_t index);

  // The final size, counting the headers of the closed lists.
  std::size_t size() const { return str.size() + lhsize; }
  // The encoding in one allocation of the exact size.
  std::vector<std::uint8_t> toBytes() const;
  // Streams the encoding piece by piece; the first write error is returned.
  Error toWriter(Writer& w);

  std::vector<std::uint8_t> str;
  std::vector<ListHead> lheads;
  std::size_t lhsize = 0;
  std::uint8_t sizebuf[9] = {};
};

}  // namespace ostrim::rlp
