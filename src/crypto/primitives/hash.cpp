/*
 * Maps hash numbers to constructors through an array indexed by the number, where null marks an
 * empty slot. RegisterHash writes without a lock, so it must not overlap with lookups.
 */
#include "crypto/primitives/hash.h"

#include <array>

#include "base/fatal.h"

namespace ostrim::crypto::primitives {
namespace {

// One past the highest identifier, 19.
constexpr unsigned kMaxHashID = 20;

std::array<HashConstructor, kMaxHashID>& registry() {
  static std::array<HashConstructor, kMaxHashID> constructors{};
  return constructors;
}

HashConstructor lookup(HashID id) {
  const auto i = static_cast<unsigned>(id);
  return i < kMaxHashID ? registry()[i] : nullptr;
}

}  // namespace

void RegisterHash(HashID id, HashConstructor constructor) {
  const auto i = static_cast<unsigned>(id);
  // Zero is refused here, so its slot stays null.
  if (i == 0 || i >= kMaxHashID) fatal("crypto: RegisterHash of unknown hash function");
  registry()[i] = constructor;
}

bool Available(HashID id) { return lookup(id) != nullptr; }

std::unique_ptr<Hash> New(HashID id) {
  const HashConstructor constructor = lookup(id);
  return constructor ? constructor() : nullptr;
}

}  // namespace ostrim::crypto::primitives
