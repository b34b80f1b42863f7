/*
 * Computes XOR distances between ids, makes random ids, and ties an id to an IP address through a
 * checksum of the masked address. SecureId writes the checksum's top bits into the id and keeps r
 * in the last byte, where IdFitsIp reads it back to repeat the calculation.
 */
#include "torrent/dht/id.h"

#include <boost/crc.hpp>
#include <random>

namespace torrent::dht {
namespace {

std::uint32_t crc32c(const std::uint8_t* b, std::size_t n) {
  boost::crc_optimal<32, 0x1EDC6F41, 0xFFFFFFFF, 0xFFFFFFFF, true, true> crc;
  crc.process_bytes(b, n);
  return crc.checksum();
}

// The hashed prefix of ip under r: 4 masked bytes of an IPv4 address, 8 of an IPv6 one.
std::uint32_t ipPrefixHash(const net::IP& ip, std::uint8_t r) {
  static constexpr std::uint8_t v4Mask[] = {0x03, 0x0f, 0x3f, 0xff};
  static constexpr std::uint8_t v6Mask[] = {0x01, 0x03, 0x07, 0x0f, 0x1f, 0x3f, 0x7f, 0xff};
  std::uint8_t b[8];
  std::size_t n;
  if (const auto v4 = net::To4(ip)) {
    const auto bytes = v4->to_bytes();
    n = 4;
    for (std::size_t i = 0; i < n; ++i) b[i] = bytes[i] & v4Mask[i];
  } else {
    const auto bytes = ip.to_v6().to_bytes();
    n = 8;
    for (std::size_t i = 0; i < n; ++i) b[i] = bytes[i] & v6Mask[i];
  }
  // The masks leave the top three bits of the first byte clear for r: r = 5 puts 0xa0 there.
  // Higher bits of r do not affect the hash.
  b[0] |= static_cast<std::uint8_t>((r & 7) << 5);
  return crc32c(b, n);
}

// One generator per thread, so callers need no lock.
std::mt19937_64& rng() {
  thread_local std::mt19937_64 g{std::random_device{}()};
  return g;
}

}  // namespace

Id Distance(const Id& a, const Id& b) {
  Id d;
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = a[i] ^ b[i];
  return d;
}

int CommonPrefixLen(const Id& a, const Id& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    // __builtin_clz counts over 32 bits, hence the 24 taken off: a first difference of 0x10 in
    // byte 1 gives 8 + 27 - 24 = 11.
    if (const std::uint8_t x = a[i] ^ b[i]) return static_cast<int>(i) * 8 + __builtin_clz(x) - 24;
  }
  return 160;
}

Id RandomId() {
  Id id;
  for (auto& b : id) b = static_cast<std::uint8_t>(rng()());
  return id;
}

Id RandomIdInBucket(const Id& base, int bits) {
  Id id = RandomId();
  for (int i = 0; i < bits; ++i) {
    const std::uint8_t m = static_cast<std::uint8_t>(0x80 >> (i % 8));
    id[i / 8] = static_cast<std::uint8_t>((id[i / 8] & ~m) | (base[i / 8] & m));
  }
  // The first bit after the shared prefix differs.
  const std::uint8_t m = static_cast<std::uint8_t>(0x80 >> (bits % 8));
  // With bits = 10 this flips bit 0x20 of byte 1 against base, so the shared prefix cannot run
  // longer by chance.
  id[bits / 8] = static_cast<std::uint8_t>((id[bits / 8] & ~m) | (~base[bits / 8] & m));
  return id;
}

Id SecureId(const net::IP& ip, std::uint8_t r) {
  Id id = RandomId();
  const std::uint32_t crc = ipPrefixHash(ip, r);
  id[0] = static_cast<std::uint8_t>(crc >> 24);
  id[1] = static_cast<std::uint8_t>(crc >> 16);
  // Only five bits of the third byte are fixed, which makes 8 + 8 + 5 = 21; its low three stay
  // random.
  id[2] = static_cast<std::uint8_t>(((crc >> 8) & 0xf8) | (id[2] & 7));
  id[19] = r;
  return id;
}

bool IdFitsIp(const Id& id, const net::IP& ip) {
  const std::uint32_t crc = ipPrefixHash(ip, id[19]);
  return id[0] == static_cast<std::uint8_t>(crc >> 24) && id[1] == static_cast<std::uint8_t>(crc >> 16) &&
         (id[2] & 0xf8) == ((crc >> 8) & 0xf8);
}

}  // namespace torrent::dht
