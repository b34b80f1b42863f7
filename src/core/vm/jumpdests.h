#pragma once
// The code bitmaps of jump-destination analysis and their cache by code hash.

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "common/hash.h"

namespace ostrim::vm {

// Bit i is set when code byte i is PUSH data; room for a PUSH32 running past the end.
using Bitvec = std::vector<std::uint64_t>;

struct HashKeyHasher {
  std::size_t operator()(const common::Hash& h) const {
    std::size_t v;
    std::memcpy(&v, h.data(), sizeof v);
    return v;
  }
};
// What is made of a code, by its code hash; node-based, so an entry stays where it is while
// others are added.
template <typename T>
using JumpDestCacheOf = std::unordered_map<common::Hash, T, HashKeyHasher>;
// Bitmaps by code hash.
using JumpDestCache = JumpDestCacheOf<Bitvec>;

}  // namespace ostrim::vm
