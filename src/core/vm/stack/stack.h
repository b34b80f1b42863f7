#pragma once
// A frame's operand stack. The interpreter loop checks every instruction's depth against its table
// entry before the instruction runs, so a frame never holds more than 1024 words and the
// operations here check nothing but room: past 1024 words, for users other than the loop, the
// buffer grows.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/u256/int.h"

namespace ostrim::vm::stack {

using u256::Int;

class Stack {
 public:
  static constexpr int kLimit = 1024;

  Stack() : data_(new Int[kLimit]), cap_(kLimit) {}
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;

  void Push(const Int& v) {
    if (size_ == cap_) [[unlikely]] return pushGrowing(v);
    copy(data_[size_++], v);
  }
  Int Pop() {
    Int v;
    copy(v, data_[--size_]);
    return v;
  }
  // The top word, for an instruction that writes its result in place.
  Int& Peek() { return data_[size_ - 1]; }
  // Back(0) is the top word.
  Int& Back(int n) { return data_[size_ - n - 1]; }
  const Int& Back(int n) const { return data_[size_ - n - 1]; }
  // Dup(1) duplicates the top word.
  void Dup(int n) {
    if (size_ == cap_) [[unlikely]] grow();
    copy(data_[size_], data_[size_ - n]);
    ++size_;
  }
  // Swap(2) exchanges the two top words; Swap(1) changes nothing.
  void Swap(int n) {
    Int& a = data_[size_ - 1];
    Int& b = data_[size_ - n];
    const std::uint64_t a0 = a.limbs[0], a1 = a.limbs[1], a2 = a.limbs[2], a3 = a.limbs[3];
    copy(a, b);
    b.limbs[0] = a0;
    b.limbs[1] = a1;
    b.limbs[2] = a2;
    b.limbs[3] = a3;
  }
  // Removes n words from the top.
  void Drop(int n) { size_ -= n; }

  int Len() const { return size_; }
  int Cap() const { return cap_; }
  void Reset() { size_ = 0; }
  // The words, bottom first.
  std::span<Int> Data() { return {data_.get(), static_cast<std::size_t>(size_)}; }
  std::span<const Int> Data() const { return {data_.get(), static_cast<std::size_t>(size_)}; }
  // For a loop that keeps the top of the stack in a register: the words' storage, and the new
  // length once it hands the stack back.
  Int* Words() { return data_.get(); }
  void SetLen(int n) { size_ = n; }
  // One line per word, top last: "000: 0x2a".
  std::string Print() const;

 private:
  // Limb by limb: instructions write results a limb at a time, and a wider read of a word just
  // written that way stalls the processor's store forwarding.
  static void copy(Int& dst, const Int& src) {
    dst.limbs[0] = src.limbs[0];
    dst.limbs[1] = src.limbs[1];
    dst.limbs[2] = src.limbs[2];
    dst.limbs[3] = src.limbs[3];
  }

  // Out of line: the loop never gets here.
  void grow();
  void pushGrowing(const Int& v);

  std::unique_ptr<Int[]> data_;
  int cap_;
  int size_ = 0;
};

}  // namespace ostrim::vm::stack
