/*
 * Exchanges the fixed 68-byte opening of a connection and renders extension bits as text. Outgoing
 * parts are queued in wire order on a writer that shares the stream with the read of the peer's
 * bytes. A side that starts without an info hash queues its second half only after that read,
 * since it echoes the hash it received.
 */
#include "torrent/peer_protocol/handshake.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "base/format.h"
#include "torrent/io/queued_writer.h"

namespace torrent::peer_protocol {

namespace {

struct NamedBit {
  ExtensionBit bit;
  std::string_view name;
};

// Ordered from the highest bit to the lowest, which fixes the order of the names in String().
constexpr NamedBit kNamedBits[] = {
    {ExtensionBitAzureusMessagingProtocol, "amp"},
    {ExtensionBitLocationAwareProtocol, "loc"},
    {ExtensionBitLtep, "ltep"},
    {ExtensionBitAzureusExtensionNegotiation2, "azen2"},
    {ExtensionBitAzureusExtensionNegotiation1, "azen1"},
    {ExtensionBitV2, "v2"},
    {ExtensionBitFast, "fast"},
    {ExtensionBitDht, "dht"},
};

template <class Bytes>
std::vector<std::uint8_t> toVector(const Bytes& b) {
  return std::vector<std::uint8_t>(b.begin(), b.end());
}

}  // namespace

std::string PeerExtensionBits::String() const {
  std::string out = infohash::HexEncode(*this) + " (";
  PeerExtensionBits rest = *this;
  bool first = true;
  for (const NamedBit& nb : kNamedBits) {
    if (!rest.GetBit(nb.bit)) continue;
    if (!first) out += ", ";
    first = false;
    out += nb.name;
    // Clearing each named bit leaves just the unnamed ones for the count below.
    rest.SetBit(nb.bit, false);
  }
  int unknown = 0;
  for (std::uint8_t b : rest) unknown += std::popcount(b);
  if (unknown != 0) {
    if (!first) out += ", ";
    out += ostrim::Sprintf("%v unknown", unknown);
  }
  return out + ")";
}

Result<HandshakeResult> Handshake(io::ReadWriter& rw, const std::optional<infohash::T>& ih,
                                  const types::PeerID& peerID, const PeerExtensionBits& extensions,
                                  std::shared_ptr<void> keepAlive) {
  io::QueuedWriter writer(rw, std::move(keepAlive));
  writer.Post(std::vector<std::uint8_t>(Protocol.begin(), Protocol.end()));
  writer.Post(toVector(extensions));
  if (ih) {
    writer.Post(toVector(*ih));
    writer.Post(toVector(peerID));
  }

  std::array<std::uint8_t, 68> b{};
  if (io::IoResult res = io::ReadFull(rw, b); res.err) {
    // The read error is the one reported, so the outcome of the queued writes is not collected.
    writer.Abandon();
    return std::unexpected(ostrim::Errorf("while reading: %w", res.err));
  }
  if (std::memcmp(b.data(), Protocol.data(), Protocol.size()) != 0) {
    writer.Abandon();
    static const Error err = ostrim::NewError("unexpected protocol string");
    return std::unexpected(err);
  }
  HandshakeResult res;
  // After the 20 protocol bytes come 8 of extension bits, 20 of info hash and 20 of peer ID, hence
  // offsets 20, 28 and 48.
  std::copy_n(b.begin() + 20, 8, res.PeerExtensionBits.begin());
  std::copy_n(b.begin() + 28, 20, res.Hash.begin());
  std::copy_n(b.begin() + 48, 20, res.PeerID.begin());
  if (!ih) {
    writer.Post(toVector(res.Hash));
    writer.Post(toVector(peerID));
  }
  // Success also needs our own half written: a write error discards the result although the peer's
  // half arrived.
  if (Error err = writer.Finish()) return std::unexpected(ostrim::Errorf("error writing: %w", err));
  return res;
}

}  // namespace torrent::peer_protocol
