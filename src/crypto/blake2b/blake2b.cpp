/*
 * Implements the streaming side of BLAKE2b: buffering input, finishing a hash, and saving and
 * restoring its state. newDigest() stores size and key, and Reset() derives the starting state
 * from them. Write() passes full blocks to hashBlocks() but holds back the latest one, because the
 * last block has to be compressed with the final flag, which finalize() does on copies.
 */
#include "crypto/blake2b/blake2b.h"

#include <algorithm>
#include <string_view>

#include "base/endian.h"
#include "cpu/cpu.h"
#include "crypto/blake2b/compress.h"

namespace ostrim::crypto::blake2b {
namespace {

constexpr std::int64_t kBlock = BlockSize;
constexpr std::string_view kMagic = "b2b";
// Magic, eight state words, two counter words, size byte, block and offset byte: 3 + 64 + 16 + 1 +
// 128 + 1 = 213.
constexpr std::size_t kMarshaledSize = kMagic.size() + 8 * 8 + 2 * 8 + 1 + kBlock + 1;


std::unique_ptr<primitives::Hash> newUnkeyed(int size) {
  auto d = newDigest(size, {});
  return d ? std::unique_ptr<primitives::Hash>(std::move(*d)) : nullptr;
}

}  // namespace

const Error& errHashSize() {
  static const Error err = NewError("blake2b: invalid hash size");
  return err;
}

const Error& errKeySize() {
  static const Error err = NewError("blake2b: invalid key size");
  return err;
}

Result<std::unique_ptr<digest>> newDigest(int hashSize, std::span<const std::uint8_t> key) {
  if (hashSize < 1 || hashSize > blake2b::Size) return std::unexpected(errHashSize());
  if (key.size() > static_cast<std::size_t>(blake2b::Size)) return std::unexpected(errKeySize());
  auto d = std::make_unique<digest>(digest::Token{});
  d->size_ = hashSize;
  d->keyLen_ = static_cast<std::int64_t>(key.size());
  std::copy(key.begin(), key.end(), d->key_.begin());
  // Reset() reads the size, key length and key, so all three must be in place before it.
  d->Reset();
  return d;
}

void digest::Reset() {
  std::copy(std::begin(iv), std::end(iv), h_.begin());
  // The first parameter word holds digest size, key length, fanout 1 and depth 1. A 32-byte digest
  // without a key gives 0x01010020.
  h_[0] ^= static_cast<std::uint64_t>(size_) | (static_cast<std::uint64_t>(keyLen_) << 8) |
           (1u << 16) | (1u << 24);
  c_ = {};
  offset_ = 0;
  // A key counts as a full first block, padded with zeros to 128 bytes. It waits in the buffer
  // because it is also the last block if no data follows.
  if (keyLen_ > 0) {
    block_ = key_;
    offset_ = kBlock;
  }
}

std::size_t digest::Write(std::span<const std::uint8_t> p) {
  const std::size_t n = p.size();
  if (offset_ > 0) {
    const auto remaining = static_cast<std::size_t>(kBlock - offset_);
    // An exact fit stays buffered too. With 128 bytes already held, remaining is 0 and the next
    // non-empty write compresses them first.
    if (p.size() <= remaining) {
      std::copy(p.begin(), p.end(), block_.begin() + offset_);
      offset_ += static_cast<std::int64_t>(p.size());
      return n;
    }
    std::copy_n(p.begin(), remaining, block_.begin() + offset_);
    hashBlocks(h_, c_, 0, block_);
    offset_ = 0;
    p = p.subspan(remaining);
  }
  if (p.size() > static_cast<std::size_t>(kBlock)) {
    // The last block stays behind even when it is full: it may be the final one.
    std::size_t whole = p.size() & ~static_cast<std::size_t>(kBlock - 1);
    // From an empty buffer, 300 bytes compress 256 and keep 44, while 256 bytes compress 128 and
    // keep 128.
    if (whole == p.size()) whole -= kBlock;
    hashBlocks(h_, c_, 0, p.first(whole));
    p = p.subspan(whole);
  }
  if (!p.empty()) {
    std::copy(p.begin(), p.end(), block_.begin());
    offset_ = static_cast<std::int64_t>(p.size());
  }
  return n;
}

// Works on copies of state and counter, so the digest can take more input after Sum().
void digest::finalize(std::span<std::uint8_t, 64> out) const {
  std::array<std::uint8_t, kBlock> last{};
  std::copy_n(block_.begin(), offset_, last.begin());
  const auto remaining = static_cast<std::uint64_t>(kBlock - offset_);
  std::array<std::uint64_t, 2> c = c_;
  // hashBlocks() adds 128 for the padded block, so the padding is subtracted beforehand, with a
  // borrow from the high word. For 3 bytes in total, 0 - 125 wraps and adding 128 gives 3.
  if (c[0] < remaining) --c[1];
  c[0] -= remaining;
  std::array<std::uint64_t, 8> h = h_;
  hashBlocks(h, c, ~std::uint64_t{0}, last);
  for (int i = 0; i < 8; ++i) storeLE64(out.data() + 8 * i, h[i]);
}

std::vector<std::uint8_t> digest::Sum(std::vector<std::uint8_t> b) const {
  std::array<std::uint8_t, blake2b::Size> hash;
  finalize(hash);
  b.insert(b.end(), hash.begin(), hash.begin() + size_);
  return b;
}

Result<std::vector<std::uint8_t>> digest::MarshalBinary() const {
  if (keyLen_ != 0) return std::unexpected(NewError("crypto/blake2b: cannot marshal MACs"));
  std::vector<std::uint8_t> b(kMarshaledSize);
  std::uint8_t* p = b.data();
  p = std::copy(kMagic.begin(), kMagic.end(), p);
  for (std::uint64_t v : h_) {
    storeBE64(p, v);
    p += 8;
  }
  for (std::uint64_t v : c_) {
    storeBE64(p, v);
    p += 8;
  }
  *p++ = static_cast<std::uint8_t>(size_);
  p = std::copy(block_.begin(), block_.end(), p);
  *p = static_cast<std::uint8_t>(offset_);
  return b;
}

Error digest::UnmarshalBinary(std::span<const std::uint8_t> b) {
  if (b.size() < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), b.begin())) {
    return NewError("crypto/blake2b: invalid hash state identifier");
  }
  // This check must precede the reads below, which rely on the full length.
  if (b.size() != kMarshaledSize) return NewError("crypto/blake2b: invalid hash state size");
  const std::uint8_t* p = b.data() + kMagic.size();
  // The size byte follows the 8 state and 2 counter words: 64 + 16 = 80.
  const std::uint8_t size = p[80];
  const std::uint8_t offset = b.back();
  // A state no digest can have produced would later write outside the block or read outside
  // the 64-byte result.
  if (size < 1 || size > blake2b::Size) {
    return NewError("crypto/blake2b: invalid hash state digest size");
  }
  if (offset > kBlock) return NewError("crypto/blake2b: invalid hash state offset");
  // Members are assigned only from here on, after the last check that can fail.
  for (auto& v : h_) {
    v = loadBE64(p);
    p += 8;
  }
  for (auto& v : c_) {
    v = loadBE64(p);
    p += 8;
  }
  size_ = *p++;
  std::copy_n(p, kBlock, block_.begin());
  offset_ = offset;
  return nullptr;
}

// Reads the processor flags before registering, so constructors called later find the choice of
// compression form settled.
void init() {
  cpu::init();
  (void)compressForms();
  primitives::RegisterHash(primitives::HashID::BLAKE2b_256, [] { return newUnkeyed(Size256); });
  primitives::RegisterHash(primitives::HashID::BLAKE2b_384, [] { return newUnkeyed(Size384); });
  primitives::RegisterHash(primitives::HashID::BLAKE2b_512,
                           [] { return newUnkeyed(blake2b::Size); });
}

}  // namespace ostrim::crypto::blake2b
