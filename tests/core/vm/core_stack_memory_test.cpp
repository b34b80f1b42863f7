#include <gtest/gtest.h>

#include <algorithm>

#include "core/vm/memory.h"
#include "core/vm/stack/stack.h"

namespace ostrim::vm {
namespace {

using u256::Int;

const Int k2_64 = Int(0, 0, 1, 0);

TEST(Stack, PushPopPeekBackDupSwap) {
  Stack s;
  s.Push(Int(1));
  s.Push(Int(2));
  s.Dup(1);  // [1, 2, 2]
  EXPECT_EQ(s.Len(), 3);
  EXPECT_EQ(s.Back(1), Int(2));
  s.Swap(3);  // [2, 2, 1]
  EXPECT_EQ(s.Back(0), Int(1));
  EXPECT_EQ(s.Back(2), Int(2));
  s.Swap(1);
  EXPECT_EQ(s.Back(0), Int(1));
  s.Peek() = Int(9);
  EXPECT_EQ(s.Pop(), Int(9));
  EXPECT_EQ(s.Len(), 2);
  s.Reset();
  EXPECT_EQ(s.Len(), 0);
}

TEST(Stack, HoldsTheFullLimit) {
  Stack s;
  for (int i = 0; i < Stack::kLimit; ++i) s.Push(Int(static_cast<std::uint64_t>(i)));
  EXPECT_EQ(s.Len(), 1024);
  EXPECT_EQ(s.Back(0), Int(1023));
  EXPECT_EQ(s.Back(1023), Int(0));
  s.Swap(17);
  EXPECT_EQ(s.Back(0), Int(1023 - 16));
  EXPECT_EQ(s.Back(16), Int(1023));
  s.Pop();
  s.Dup(16);
  EXPECT_EQ(s.Len(), 1024);
  EXPECT_EQ(s.Data().front(), Int(0));
}

// The interpreter stops a frame at the limit; the type itself takes whatever it is given.
TEST(Stack, GrowsPastTheLimit) {
  Stack s;
  const int n = Stack::kLimit * 2 + 3;
  for (int i = 0; i < n; ++i) s.Push(Int(static_cast<std::uint64_t>(i)));
  s.Dup(n);  // the bottom word, onto a full buffer
  ASSERT_EQ(s.Len(), n + 1);
  EXPECT_GE(s.Cap(), n + 1);
  EXPECT_EQ(s.Back(0), Int(0));
  for (int i = 0; i < n; ++i) ASSERT_EQ(s.Data()[i], Int(static_cast<std::uint64_t>(i)));
  s.Swap(n);
  EXPECT_EQ(s.Back(0), Int(1));
  EXPECT_EQ(s.Data()[1], Int(0));
  EXPECT_EQ(s.Pop(), Int(1));
}

TEST(Memory, ResizeSetGet) {
  Memory m;
  EXPECT_EQ(m.Len(), 0);
  ASSERT_TRUE(m.Resize(64));
  EXPECT_EQ(m.Len(), 64);
  ASSERT_TRUE(m.Resize(32));  // never shrinks
  EXPECT_EQ(m.Len(), 64);
  m.Set32(0, Int(0xabcd));
  EXPECT_EQ(m.Data()[30], 0xab);
  EXPECT_EQ(m.Data()[31], 0xcd);
  const std::uint8_t v[] = {1, 2, 3};
  m.Set(40, 2, v);  // only as many bytes as the size asks
  EXPECT_EQ(m.Data()[40], 1);
  EXPECT_EQ(m.Data()[41], 2);
  EXPECT_EQ(m.Data()[42], 0);
  m.Set(UINT64_MAX, 0, v);  // a size of 0 touches nothing, whatever the offset
  EXPECT_EQ(m.GetPtr(40, 2).size(), 2u);
  EXPECT_TRUE(m.GetPtr(64, 1).empty());
  EXPECT_TRUE(m.GetPtr(0, 0).empty());
  EXPECT_TRUE(m.GetPtr(UINT64_MAX, 1).empty());
  // A copy past the end is padded with zeros; one starting at or past the end is empty.
  const auto c = m.GetCopy(62, 4);
  EXPECT_EQ(c, (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(m.GetCopy(40, 3), (std::vector<std::uint8_t>{1, 2, 0}));
  EXPECT_TRUE(m.GetCopy(64, 4).empty());
  EXPECT_TRUE(m.GetCopy(0, 0).empty());
}

TEST(Memory, CopyOverlaps) {
  Memory m;
  ASSERT_TRUE(m.Resize(32));
  for (int i = 0; i < 32; ++i) m.Data()[i] = static_cast<std::uint8_t>(i);
  m.Copy(1, 0, 8);
  EXPECT_EQ(m.GetCopy(0, 9), (std::vector<std::uint8_t>{0, 0, 1, 2, 3, 4, 5, 6, 7}));
  m.Copy(0, 1, 8);
  EXPECT_EQ(m.GetCopy(0, 9), (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 7}));
}

// A reused buffer reads as zero wherever a frame grows, however the previous frames left it.
TEST(Memory, KeptBufferGrowsAsZeros) {
  Memory m;
  ASSERT_TRUE(m.Resize(1 << 20));
  std::fill(m.Data().begin(), m.Data().end(), std::uint8_t{0xee});
  const std::uint64_t capacity = m.Capacity();
  m.Reset();
  EXPECT_EQ(m.Len(), 0);
  EXPECT_EQ(m.Capacity(), capacity);  // kept for the next frame
  // Grown in steps inside the kept buffer, then past it.
  for (const std::uint64_t size : {32u, 4096u, 1u << 19, 1u << 20, 3u << 20}) {
    const std::uint64_t before = static_cast<std::uint64_t>(m.Len());
    ASSERT_TRUE(m.Resize(size));
    for (std::uint64_t i = before; i < size; ++i) ASSERT_EQ(m.Data()[i], 0) << size << " " << i;
    // The frame writes over what it grew, so the next step must clear it again when reused.
    std::fill(m.Data().begin() + static_cast<std::ptrdiff_t>(before), m.Data().end(),
              std::uint8_t{0x11});
  }
  // What the frame wrote survives its own growth.
  EXPECT_EQ(m.Data()[0], 0x11);
  EXPECT_EQ(m.Data()[(3u << 20) - 1], 0x11);
  m.Reset();
  ASSERT_TRUE(m.Resize(3u << 20));
  EXPECT_EQ(std::count(m.Data().begin(), m.Data().end(), std::uint8_t{0}), 3 << 20);
}

// A buffer far above what the recent frames used is given back; one they use is kept.
TEST(Memory, LargeBufferGivenBackAfterSmallFrames) {
  Memory m;
  ASSERT_TRUE(m.Resize(8u << 20));
  m.Reset();
  EXPECT_GE(m.Capacity(), 8u << 20);
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(m.Resize(4096));
    m.Reset();
  }
  EXPECT_LT(m.Capacity(), 1u << 20);
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(m.Resize(750u << 10));
    m.Reset();
    if (i > 0) {
      EXPECT_GE(m.Capacity(), 750u << 10);
    }
  }
}

TEST(Memory, UnallocatableGrowthIsRefused) {
  Memory m;
  EXPECT_FALSE(m.Resize(Memory::kMaxSize + 32));
  EXPECT_EQ(m.Len(), 0);
}

TEST(MemoryDeathTest, WriteBeyondGrownMemoryStops) {
  Memory m;
  ASSERT_TRUE(m.Resize(32));
  EXPECT_DEATH(m.Set32(1, Int(1)), "invalid memory: store empty");
  const std::uint8_t v[] = {1};
  EXPECT_DEATH(m.Set(32, 1, v), "invalid memory: store empty");
}

TEST(MemorySize, CalcMemSize64) {
  struct Case {
    Int offset, length;
    std::uint64_t size;
    bool overflow;
  };
  const Case cases[] = {
      {Int::Max(), Int(0), 0, false},
      {Int(10), Int(5), 15, false},
      {Int(0), k2_64, 0, true},
      {k2_64, Int(1), 0, true},
      {Int(UINT64_MAX), Int(1), 0, true},
      {Int(UINT64_MAX - 1), Int(1), UINT64_MAX, false},
  };
  for (const Case& c : cases) {
    const MemSize m = calcMemSize64(c.offset, c.length);
    EXPECT_EQ(m.overflow, c.overflow) << c.offset.Hex() << " " << c.length.Hex();
    if (!c.overflow) {
      EXPECT_EQ(m.size, c.size);
    }
  }
}

TEST(MemorySize, Functions) {
  Stack s;
  auto with = [&](std::initializer_list<Int> topFirst) {
    s.Reset();
    std::vector<Int> v(topFirst);
    for (auto it = v.rbegin(); it != v.rend(); ++it) s.Push(*it);
  };
  with({Int(UINT64_MAX - 32)});
  EXPECT_EQ(memoryMLoad(s).size, UINT64_MAX);
  EXPECT_FALSE(memoryMLoad(s).overflow);
  with({Int(UINT64_MAX - 31)});
  EXPECT_TRUE(memoryMLoad(s).overflow);
  with({Int(UINT64_MAX)});
  EXPECT_TRUE(memoryMStore8(s).overflow);
  with({Int(64), Int(0), Int(32)});
  EXPECT_EQ(memoryMcopy(s).size, 96u);
  with({Int(0), Int(64), Int(32)});
  EXPECT_EQ(memoryMcopy(s).size, 96u);
  with({Int(0), Int(64), Int(0)});
  EXPECT_EQ(memoryMcopy(s).size, 0u);
  // CALL: gas, addr, value, inOffset, inSize, retOffset, retSize.
  with({Int(0), Int(0), Int(0), Int(0), Int(64), Int(100), Int(0)});
  EXPECT_EQ(memoryCall(s).size, 64u);
  with({Int(0), Int(0), Int(0), Int(0), Int(64), k2_64, Int(1)});
  EXPECT_TRUE(memoryCall(s).overflow);
  // DELEGATECALL: gas, addr, inOffset, inSize, retOffset, retSize.
  with({Int(0), Int(0), Int(0), Int(10), Int(100), Int(28)});
  EXPECT_EQ(memoryDelegateCall(s).size, 128u);
  // EXTCODECOPY: addr, memOffset, codeOffset, length.
  with({Int(0), Int(32), Int(1000), Int(8)});
  EXPECT_EQ(memoryExtCodeCopy(s).size, 40u);
}

TEST(MemorySize, ToWordSize) {
  EXPECT_EQ(ToWordSize(0), 0u);
  EXPECT_EQ(ToWordSize(1), 1u);
  EXPECT_EQ(ToWordSize(32), 1u);
  EXPECT_EQ(ToWordSize(33), 2u);
  EXPECT_EQ(ToWordSize(UINT64_MAX - 31), (std::uint64_t{1} << 59) - 1);  // 2^64 - 32
  EXPECT_EQ(ToWordSize(UINT64_MAX - 30), std::uint64_t{1} << 59);        // 2^64 - 31
  EXPECT_EQ(ToWordSize(UINT64_MAX), std::uint64_t{1} << 59);
}

TEST(MemorySize, GetData) {
  const std::vector<std::uint8_t> d = {1, 2, 3, 4};
  EXPECT_EQ(getDataBig(d, Int(2), 4), (std::vector<std::uint8_t>{3, 4, 0, 0}));
  EXPECT_EQ(getDataBig(d, k2_64, 3), (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_EQ(getData(d, 0, 4), d);
  EXPECT_EQ(getData(d, 9, 2), (std::vector<std::uint8_t>{0, 0}));
  EXPECT_TRUE(getData(d, 1, 0).empty());
}

}  // namespace
}  // namespace ostrim::vm
