/*
 * Builds RLP output in two phases: the encode calls append string and integer bytes to str, then
 * toBytes or toWriter walks lheads and slots each list header in at its recorded offset. lhsize
 * keeps the total header length of the closed lists, so size() is known before the merge. Each
 * list() needs its listEnd() first, because an open entry's size still holds a saved lhsize, not a
 * length.
 */
#include "rlp/encbuf.h"

#include <bit>
#include <cstring>

namespace ostrim::rlp {

std::size_t intsize(std::uint64_t v) {
  // Significant bits are rounded up to bytes: 255 has 8 bits and gives 1, 256 has 9 and gives 2.
  // Zero has none but still takes one byte.
  const std::size_t bits = 64 - static_cast<std::size_t>(std::countl_zero(v));
  return bits == 0 ? 1 : (bits + 7) / 8;
}

std::size_t putint(std::uint8_t* buf, std::uint64_t v) {
  const std::size_t n = intsize(v);
  for (std::size_t i = 0; i < n; ++i) buf[i] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
  return n;
}

std::size_t puthead(std::uint8_t* buf, std::uint8_t smalltag, std::uint8_t largetag,
                    std::uint64_t size) {
  // A list payload of 55 bytes gets the single byte 0xF7, one of 56 gets 0xF8 0x38. The long form
  // can take 9 bytes, so buf needs that much room.
  if (size < 56) {
    buf[0] = static_cast<std::uint8_t>(smalltag + size);
    return 1;
  }
  const std::size_t n = putint(buf + 1, size);
  buf[0] = static_cast<std::uint8_t>(largetag + n);
  return n + 1;
}

void EncBuffer::encodeStringHeader(std::size_t size) {
  if (size < 56) {
    str.push_back(static_cast<std::uint8_t>(0x80 + size));
  } else {
    const std::size_t n = putint(sizebuf + 1, size);
    sizebuf[0] = static_cast<std::uint8_t>(0xB7 + n);
    str.insert(str.end(), sizebuf, sizebuf + n + 1);
  }
}

void EncBuffer::encodeString(std::span<const std::uint8_t> b) {
  // A lone byte up to 0x7F is its own encoding, while 0x80 becomes 0x81 0x80.
  if (b.size() == 1 && b[0] <= 0x7F) {
    str.push_back(b[0]);
  } else {
    encodeStringHeader(b.size());
    str.insert(str.end(), b.begin(), b.end());
  }
}

void EncBuffer::encodeUint(std::uint64_t v) {
  // Zero is written as the empty string, not as a 0x00 byte.
  if (v == 0) {
    str.push_back(0x80);
  } else if (v < 128) {
    str.push_back(static_cast<std::uint8_t>(v));
  } else {
    // Up to 8 value bytes follow the header byte, which just fits sizebuf; 1024 gives 0x82 0x04
    // 0x00.
    const std::size_t n = putint(sizebuf + 1, v);
    sizebuf[0] = static_cast<std::uint8_t>(0x80 + n);
    str.insert(str.end(), sizebuf, sizebuf + n + 1);
  }
}

void EncBuffer::listEnd(std::size_t index) {
  ListHead& lh = lheads[index];
  // Subtracting the saved lhsize leaves only headers added since opening. For a list of an empty
  // list and "cat", the inner close makes lhsize 1, and the outer size is 4 + 1 - 0 - 0 = 5.
  lh.size = size() - lh.offset - lh.size;
  lhsize += headsize(lh.size);
}

std::vector<std::uint8_t> EncBuffer::toBytes() const {
  std::vector<std::uint8_t> out(size());
  std::size_t strpos = 0;
  std::size_t pos = 0;
  // Entries are in opening order, so offsets never go down, and an outer header precedes an inner
  // one at the same offset.
  for (const ListHead& head : lheads) {
    const std::size_t n = head.offset - strpos;
    if (n) std::memcpy(out.data() + pos, str.data() + strpos, n);
    pos += n;
    strpos += n;
    pos += puthead(out.data() + pos, 0xC0, 0xF7, head.size);
  }
  if (strpos < str.size()) std::memcpy(out.data() + pos, str.data() + strpos, str.size() - strpos);
  return out;
}

Error EncBuffer::toWriter(Writer& w) {
  std::size_t strpos = 0;
  for (const ListHead& head : lheads) {
    if (head.offset > strpos) {
      auto [n, err] = w.Write(std::span(str).subspan(strpos, head.offset - strpos));
      strpos += n;
      if (err) return err;
    }
    // The header is built in sizebuf, which is free again once encoding is done.
    const std::size_t hn = puthead(sizebuf, 0xC0, 0xF7, head.size);
    if (auto [n, err] = w.Write(std::span<const std::uint8_t>(sizebuf, hn)); err) return err;
  }
  if (strpos < str.size()) {
    if (auto [n, err] = w.Write(std::span(str).subspan(strpos)); err) return err;
  }
  return Error();
}

}  // namespace ostrim::rlp
