#pragma once
// A frame's byte memory and the helpers that turn stack operands into memory sizes and data
// slices. Memory never checks gas: the interpreter loop prices and grows it before an instruction
// runs, and the writes here rely on that.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "common/u256/int.h"
#include "common/u256/words.h"
#include "core/vm/stack/stack.h"

namespace ostrim::vm {

using stack::Stack;
using u256::Int;

class Memory {
 public:
  // Memory no gas amount a block can carry would pay for; growing past it, or an allocation the
  // machine refuses, fails the frame as out of gas instead of ending the process.
  static constexpr std::uint64_t kMaxSize = std::uint64_t{1} << 32;
  std::int64_t Len() const { return static_cast<std::int64_t>(size_); }
  // Grows to size bytes (new bytes read as zero); a size not above the length changes nothing.
  // False when the memory cannot be had, leaving the memory as it was.
  [[nodiscard]] bool Resize(std::uint64_t size) {
    if (size <= size_) return true;
    return grow(size);
  }
  // Grows to size bytes, above Len(), inside the buffer already held; false, with nothing changed,
  // when the buffer is too small. Inline for the common growth by a word or a few.
  [[gnu::always_inline]] bool GrowHeld(std::uint64_t size) {
    if (size > capacity_) return false;
    // Only bytes an earlier frame wrote need clearing; most often one word of them.
    if (size_ < dirty_) {
      std::uint8_t* const from = data_.get() + size_;
      const std::uint64_t n = std::min(size, dirty_) - size_;
      if (n == 32) {
        // Four stores: a 32-byte memset may become a string instruction slow to start.
        for (int i = 0; i < 4; ++i) {
          const std::uint64_t zero = 0;
          std::memcpy(from + 8 * i, &zero, 8);
        }
      } else {
        std::memset(from, 0, n);
      }
    }
    size_ = size;
    return true;
  }
  // Copies min(size, value.size()) bytes of value to offset; the rest of the range keeps its
  // contents. The range must lie inside the grown memory.
  void Set(std::uint64_t offset, std::uint64_t size, std::span<const std::uint8_t> value);
  // Writes the word as 32 big-endian bytes at offset, inside the grown memory.
  void Set32(std::uint64_t offset, const Int& value) {
    if (offset > size_ || size_ - offset < 32) storeEmpty();
    u256::StoreBigEndian32(value, data_.get() + offset);
  }
  // The bytes [offset, offset + size) for writing in place; the range must lie inside the grown
  // memory.
  std::span<std::uint8_t> Slice(std::uint64_t offset, std::uint64_t size) {
    if (offset > size_ || size_ - offset < size) storeEmpty();
    return {data_.get() + offset, size};
  }
  // A view of the live bytes [offset, offset + size): empty for size 0 or an offset at or past
  // the end; otherwise the range must lie inside the grown memory.
  std::span<const std::uint8_t> GetPtr(std::uint64_t offset, std::uint64_t size) const {
    if (size == 0 || static_cast<std::int64_t>(offset) >= Len() ||
        static_cast<std::int64_t>(offset) < 0) {
      return {};
    }
    return {data_.get() + offset, size};
  }
  // A fresh buffer of size bytes: the memory from offset, zeros past its end; empty for size 0 or
  // an offset at or past the end.
  std::vector<std::uint8_t> GetCopy(std::uint64_t offset, std::uint64_t size) const;
  // Moves [src, src + size) to dst, overlap-safe, copying at most up to the end of memory.
  void Copy(std::uint64_t dst, std::uint64_t src, std::uint64_t size);
  // Empties the memory for the next frame. The buffer stays for the next frame unless it is far
  // larger than what the recent frames used.
  void Reset();
  std::span<const std::uint8_t> Data() const { return {data_.get(), size_}; }
  std::span<std::uint8_t> Data() { return {data_.get(), size_}; }
  // Bytes held for the frames to come (at least Len()).
  std::uint64_t Capacity() const { return capacity_; }
  // Memory-expansion gas charged so far (kept by the memory gas function).
  std::uint64_t lastGasCost = 0;

 private:
  struct FreeBytes {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  bool grow(std::uint64_t size);
  [[noreturn]] static void storeEmpty();
  // Allocated zeroed; a byte at or past max(size_, dirty_) still reads as zero, so growing into
  // the buffer clears only what an earlier frame wrote.
  std::unique_ptr<std::uint8_t[], FreeBytes> data_;
  std::uint64_t size_ = 0;
  std::uint64_t capacity_ = 0;
  std::uint64_t dirty_ = 0;
  // The largest size of the recent frames, halved at each reset that does not reach it.
  std::uint64_t recentUse_ = 0;
};

// A size in bytes and whether computing it overflowed 64 bits.
struct MemSize {
  std::uint64_t size = 0;
  bool overflow = false;
};

// offset + length as a memory size; a zero length needs no memory whatever the offset.
MemSize calcMemSize64(const Int& offset, const Int& length);
inline MemSize calcMemSize64WithUint(const Int& offset, std::uint64_t length) {
  if (length == 0) return {0, false};
  if (!offset.IsUint64()) return {0, true};
  const std::uint64_t sum = offset.Uint64() + length;
  return {sum, sum < offset.Uint64()};
}

// The number of 32-byte words that hold size bytes; 2^59 for sizes within 31 of 2^64.
constexpr std::uint64_t ToWordSize(std::uint64_t size) {
  if (size > UINT64_MAX - 31) return UINT64_MAX / 32 + 1;
  return (size + 31) / 32;
}

// Writes data[start, start + out.size()) to out, zeros where data ends; never reads past data.
void copyPadded(std::span<const std::uint8_t> data, std::uint64_t start, std::span<std::uint8_t> out);
// A start word taken as its 64-bit value, or 2^64 - 1 when it does not fit.
constexpr std::uint64_t clampStart(const Int& start) {
  return start.IsUint64() ? start.Uint64() : UINT64_MAX;
}
// data[start, start + size) right-padded with zeros to size bytes.
std::vector<std::uint8_t> getData(std::span<const std::uint8_t> data, std::uint64_t start,
                                  std::uint64_t size);
std::vector<std::uint8_t> getDataBig(std::span<const std::uint8_t> data, const Int& start,
                                     std::uint64_t size);

// The memory each instruction family needs, from its operands on the stack.
using memorySizeFunc = MemSize (*)(const Stack&);

MemSize memoryKeccak256(const Stack& s);
MemSize memoryCallDataCopy(const Stack& s);
MemSize memoryReturnDataCopy(const Stack& s);
MemSize memoryCodeCopy(const Stack& s);
MemSize memoryExtCodeCopy(const Stack& s);
MemSize memoryMLoad(const Stack& s);
MemSize memoryMStore8(const Stack& s);
MemSize memoryMStore(const Stack& s);
MemSize memoryMcopy(const Stack& s);
MemSize memoryCreate(const Stack& s);
MemSize memoryCreate2(const Stack& s);
MemSize memoryCall(const Stack& s);
MemSize memoryDelegateCall(const Stack& s);
MemSize memoryStaticCall(const Stack& s);
MemSize memoryReturn(const Stack& s);
MemSize memoryRevert(const Stack& s);
MemSize memoryLog(const Stack& s);

}  // namespace ostrim::vm
