#include "core/vm/stack/stack.h"

#include "base/format.h"

namespace ostrim::vm::stack {

std::string Stack::Print() const {
  std::string out = "### stack ###\n";
  if (size_ == 0) out += "-- empty --\n";
  for (int i = 0; i < size_; ++i) out += Sprintf("%03d: %s\n", i, data_[i].Hex());
  out += "#############\n";
  return out;
}

}  // namespace ostrim::vm::stack
