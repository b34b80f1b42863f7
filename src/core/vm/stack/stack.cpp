/*
 * Holds the parts of the operand stack that run rarely: growing the buffer and printing it.
 */
#include "core/vm/stack/stack.h"

#include <memory>
#include <utility>

#include "base/format.h"

namespace ostrim::vm::stack {

// Doubles the room, 1024 to 2048 at first. The old buffer is freed, so references and pointers
// into it become invalid.
void Stack::grow() {
  auto bigger = std::make_unique_for_overwrite<Int[]>(static_cast<std::size_t>(cap_) * 2);
  for (int i = 0; i < size_; ++i) copy(bigger[i], data_[i]);
  data_ = std::move(bigger);
  cap_ *= 2;
}

void Stack::pushGrowing(const Int& v) {
  // v may be one of the words about to move.
  const Int keep = v;
  grow();
  copy(data_[size_++], keep);
}

std::string Stack::Print() const {
  std::string out = "### stack ###\n";
  if (size_ == 0) out += "-- empty --\n";
  for (int i = 0; i < size_; ++i) out += Sprintf("%03d: %s\n", i, data_[i].Hex());
  out += "#############\n";
  return out;
}

}  // namespace ostrim::vm::stack
