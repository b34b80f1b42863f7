/*
 * Makes and checks announce tokens without storing them: a token is the first 8 bytes of a SHA-1
 * over a 16-byte secret and the querier's IP. Making and checking both rotate the secrets first,
 * so expiry follows the times callers pass in and needs no timer.
 */
#include "torrent/dht/tokens.h"

#include <nettle/sha1.h>

#include <random>

namespace torrent::dht {
namespace {

std::array<std::uint8_t, 16> newSecret() {
  std::random_device rd;
  std::array<std::uint8_t, 16> s;
  for (auto& b : s) b = static_cast<std::uint8_t>(rd());
  return s;
}

constexpr std::size_t tokenLen = 8;

}  // namespace

Tokens::Tokens(Clock::duration rotation, Clock::time_point now)
    : rotation_(rotation), rotated_(now), current_(newSecret()), previous_(newSecret()) {}

void Tokens::rotate(Clock::time_point now) {
  // After a long quiet spell both secrets are stale.
  while (now - rotated_ >= rotation_) {
    previous_ = current_;
    current_ = newSecret();
    rotated_ += rotation_;
    // Two more steps replace both secrets, so longer gaps are cut: 100 periods late, the first
    // pass leaves 99, cut to 2, and the loop ends after three.
    if (now - rotated_ >= 2 * rotation_) rotated_ = now - 2 * rotation_;
  }
}

std::string Tokens::hash(const std::array<std::uint8_t, 16>& secret, const net::IP& ip) const {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, secret.size(), secret.data());
  const auto b = net::To16(ip).to_bytes();
  sha1_update(&ctx, b.size(), b.data());
  std::uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&ctx, sizeof digest, digest);
  return std::string(reinterpret_cast<const char*>(digest), tokenLen);
}

std::string Tokens::Make(const net::IP& ip, Clock::time_point now) {
  rotate(now);
  return hash(current_, ip);
}

bool Tokens::Valid(std::string_view token, const net::IP& ip, Clock::time_point now) {
  rotate(now);
  return token == hash(current_, ip) || token == hash(previous_, ip);
}

}  // namespace torrent::dht
