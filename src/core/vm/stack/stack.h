#pragma once
// A frame's operand stack. It holds at most 1024 words: the interpreter loop checks every
// instruction's depth against its table entry before the instruction runs, so the operations here
// check nothing themselves.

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

  Stack() : data_(new Int[kLimit]) {}
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;

  void Push(const Int& v) { data_[size_++] = v; }
  Int Pop() { return data_[--size_]; }
  // The top word, for an instruction that writes its result in place.
  Int& Peek() { return data_[size_ - 1]; }
  // Back(0) is the top word.
  Int& Back(int n) { return data_[size_ - n - 1]; }
  const Int& Back(int n) const { return data_[size_ - n - 1]; }
  // Dup(1) duplicates the top word.
  void Dup(int n) {
    data_[size_] = data_[size_ - n];
    ++size_;
  }
  // Swap(2) exchanges the two top words; Swap(1) changes nothing.
  void Swap(int n) { std::swap(data_[size_ - 1], data_[size_ - n]); }
  // Removes n words from the top.
  void Drop(int n) { size_ -= n; }

  int Len() const { return size_; }
  int Cap() const { return kLimit; }
  void Reset() { size_ = 0; }
  // The words, bottom first.
  std::span<Int> Data() { return {data_.get(), static_cast<std::size_t>(size_)}; }
  std::span<const Int> Data() const { return {data_.get(), static_cast<std::size_t>(size_)}; }
  // One line per word, top last: "000: 0x2a".
  std::string Print() const;

 private:
  std::unique_ptr<Int[]> data_;
  int size_ = 0;
};

}  // namespace ostrim::vm::stack
