#pragma once
// The generic streaming hash object and the process-wide registry of hash constructors, keyed by
// the conventional hash-function numbering (5 SHA-256, 6 SHA-384, 7 SHA-512, 17–19 BLAKE2b ...).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace ostrim::crypto::primitives {

class Hash {
 public:
  virtual ~Hash() = default;
  // Absorbs p; never fails and always takes all of it.
  virtual std::size_t Write(std::span<const std::uint8_t> p) = 0;
  // b followed by the digest of what was written so far; the state is not changed.
  virtual std::vector<std::uint8_t> Sum(std::vector<std::uint8_t> b) const = 0;
  virtual void Reset() = 0;
  virtual int Size() const = 0;
  virtual int BlockSize() const = 0;
};

using HashConstructor = std::unique_ptr<Hash> (*)();

enum class HashID : unsigned {
  SHA256 = 5,
  SHA384 = 6,
  SHA512 = 7,
  RIPEMD160 = 9,
  BLAKE2b_256 = 17,
  BLAKE2b_384 = 18,
  BLAKE2b_512 = 19,
};

// Stores the constructor for id. Registration happens during start-up, before any concurrent use;
// an id outside the numbering is a programming error and ends the process.
void RegisterHash(HashID id, HashConstructor constructor);

// Whether a constructor is registered for id.
bool Available(HashID id);

// A fresh hash state from the constructor registered for id; null when none is.
std::unique_ptr<Hash> New(HashID id);

}  // namespace ostrim::crypto::primitives
