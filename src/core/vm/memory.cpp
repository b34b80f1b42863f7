/*
 * Backs a frame's memory with one zero-filled heap buffer that is reused from frame to frame, and
 * works out how far stack operands make that memory reach. The sizing functions return a byte
 * count or an overflow mark, and growth to that size must come before the writes, which stop on a
 * range outside the current length. Reset then empties the memory, and its record of written bytes
 * tells the next growth what to clear.
 */
#include "core/vm/memory.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/fatal.h"

namespace ostrim::vm {

namespace {
// A buffer this small is always kept for the next frame.
constexpr std::uint64_t kKeptCapacity = std::uint64_t{64} << 10;
// A larger one is given back once it exceeds the recent frames' use this many times over.
constexpr std::uint64_t kKeptOverUse = 4;
}  // namespace

void Memory::storeEmpty() { fatal("invalid memory: store empty"); }

bool Memory::grow(std::uint64_t size) {
  if (size > kMaxSize) return false;
  // Tried first because it clears stale bytes in place. Past here a new buffer is certain; a
  // 64-byte one asked for 96 becomes 128.
  if (GrowHeld(size)) return true;
  // Geometric growth: a memory grown a word at a time moves its contents a few times only.
  const std::uint64_t capacity = std::min(std::max(size, capacity_ * 2), kMaxSize);
  // Held apart from data_ until the allocation succeeds, so a refusal leaves the old contents
  // usable.
  std::unique_ptr<std::uint8_t[], FreeBytes> grown(
      static_cast<std::uint8_t*>(std::calloc(capacity, 1)));
  if (grown == nullptr) return false;
  if (size_ != 0) std::memcpy(grown.get(), data_.get(), size_);
  data_ = std::move(grown);
  capacity_ = capacity;
  // Only the live bytes were copied and calloc zeroed the rest, so nothing past size_ is stale any
  // more.
  dirty_ = 0;
  size_ = size;
  return true;
}

void Memory::Set(std::uint64_t offset, std::uint64_t size, std::span<const std::uint8_t> value) {
  if (size == 0) return;
  // Comparing by subtraction keeps a huge offset plus size from wrapping around to a small sum.
  if (offset > size_ || size_ - offset < size) storeEmpty();
  const std::size_t n = std::min<std::uint64_t>(size, value.size());
  if (n != 0) std::memmove(data_.get() + offset, value.data(), n);
}

std::vector<std::uint8_t> Memory::GetCopy(std::uint64_t offset, std::uint64_t size) const {
  // An offset of 2^63 or more turns negative as a signed number and passes the first comparison,
  // so the second one catches it.
  if (size == 0 || static_cast<std::int64_t>(offset) >= Len() ||
      static_cast<std::int64_t>(offset) < 0) {
    return {};
  }
  std::vector<std::uint8_t> out(size);
  // The vector starts zeroed, so a range running past the end needs only its live part copied.
  const std::size_t n = std::min<std::uint64_t>(size, size_ - offset);
  std::memcpy(out.data(), data_.get() + offset, n);
  return out;
}

void Memory::Copy(std::uint64_t dst, std::uint64_t src, std::uint64_t size) {
  if (size == 0) return;
  if (dst >= size_ || src >= size_) storeEmpty();
  const std::uint64_t room = std::min(size_ - dst, size_ - src);
  std::memmove(data_.get() + dst, data_.get() + src, std::min(size, room));
}

void Memory::Reset() {
  recentUse_ = std::max(size_, recentUse_ / 2);
  // A 1 MiB buffer filled once survives two tiny frames, as recentUse_ falls to 512 KiB and then
  // 256 KiB; at the third it is 128 KiB, below a quarter of the capacity, and the buffer goes.
  if (capacity_ > kKeptCapacity && capacity_ / kKeptOverUse > recentUse_) {
    data_.reset();
    capacity_ = 0;
    dirty_ = 0;
  } else {
    // A short frame must not lower the mark: after frames of 1000 and then 100 bytes, bytes up to
    // 1000 may still hold old data.
    dirty_ = std::max(dirty_, size_);
  }
  size_ = 0;
  lastGasCost = 0;
}

MemSize calcMemSize64(const Int& offset, const Int& length) {
  if (!length.IsUint64()) return {0, true};
  return calcMemSize64WithUint(offset, length.Uint64());
}


void copyPadded(std::span<const std::uint8_t> data, std::uint64_t start, std::span<std::uint8_t> out) {
  std::size_t n = 0;
  // A start at or past the end of data leaves n at 0, so out is filled with zeros alone.
  if (start < data.size() && !out.empty()) {
    n = std::min<std::uint64_t>(out.size(), data.size() - start);
    std::memcpy(out.data(), data.data() + start, n);
  }
  if (n < out.size()) std::memset(out.data() + n, 0, out.size() - n);
}

std::vector<std::uint8_t> getData(std::span<const std::uint8_t> data, std::uint64_t start,
                                  std::uint64_t size) {
  std::vector<std::uint8_t> out(size);
  copyPadded(data, start, out);
  return out;
}

std::vector<std::uint8_t> getDataBig(std::span<const std::uint8_t> data, const Int& start,
                                     std::uint64_t size) {
  // A start too big for 64 bits clamps to a position past the data, giving all zeros.
  return getData(data, clampStart(start), size);
}

MemSize memoryKeccak256(const Stack& s) { return calcMemSize64(s.Back(0), s.Back(1)); }
MemSize memoryCallDataCopy(const Stack& s) { return calcMemSize64(s.Back(0), s.Back(2)); }
MemSize memoryReturnDataCopy(const Stack& s) { return calcMemSize64(s.Back(0), s.Back(2)); }
MemSize memoryCodeCopy(const Stack& s) { return calcMemSize64(s.Back(0), s.Back(2)); }
MemSize memoryExtCodeCopy(const Stack& s) { return calcMemSize64(s.Back(1), s.Back(3)); }
MemSize memoryMLoad(const Stack& s) { return calcMemSize64WithUint(s.Back(0), 32); }
MemSize memoryMStore8(const Stack& s) { return calcMemSize64WithUint(s.Back(0), 1); }
MemSize memoryMStore(const Stack& s) { return calcMemSize64WithUint(s.Back(0), 32); }
MemSize memoryMcopy(const Stack& s) {
  const Int& dst = s.Back(0);
  const Int& src = s.Back(1);
  // Both ranges share one length, so the higher offset decides: dst 0, src 64 and length 32 need
  // 96 bytes.
  return calcMemSize64(src > dst ? src : dst, s.Back(2));
}
MemSize memoryCreate(const Stack& s) { return calcMemSize64(s.Back(1), s.Back(2)); }
MemSize memoryCreate2(const Stack& s) { return calcMemSize64(s.Back(1), s.Back(2)); }
MemSize memoryReturn(const Stack& s) { return calcMemSize64(s.Back(0), s.Back(1)); }
MemSize memoryRevert(const Stack& s) { return calcMemSize64(s.Back(0), s.Back(1)); }
MemSize memoryLog(const Stack& s) { return calcMemSize64(s.Back(0), s.Back(1)); }

namespace {
// The larger of a call's return area and argument area.
MemSize callAreas(const Stack& s, int retOffset, int argsOffset) {
  const MemSize ret = calcMemSize64(s.Back(retOffset), s.Back(retOffset + 1));
  if (ret.overflow) return {0, true};
  const MemSize args = calcMemSize64(s.Back(argsOffset), s.Back(argsOffset + 1));
  if (args.overflow) return {0, true};
  // One growth covers both areas; an empty area counts as 0 and leaves the other to decide.
  return {std::max(ret.size, args.size), false};
}
}  // namespace

// The value operand puts CALL's areas one slot deeper than those of DELEGATECALL and STATICCALL,
// which carry none.
MemSize memoryCall(const Stack& s) { return callAreas(s, 5, 3); }
MemSize memoryDelegateCall(const Stack& s) { return callAreas(s, 4, 2); }
MemSize memoryStaticCall(const Stack& s) { return callAreas(s, 4, 2); }

}  // namespace ostrim::vm
