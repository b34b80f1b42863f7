#pragma once
// The 68-byte BitTorrent handshake that opens every peer wire connection, and the 64 extension
// bits of its reserved bytes.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "torrent/io/io.h"
#include "torrent/peer_protocol/integer.h"
#include "torrent/types/infohash/infohash.h"
#include "torrent/types/types.h"

namespace torrent::peer_protocol {

// 19 followed by "BitTorrent protocol": the first 20 bytes of every handshake.
inline constexpr std::string_view Protocol = "\x13" "BitTorrent protocol";

// A bit number, 0 to 63.
using ExtensionBit = unsigned;

inline constexpr ExtensionBit ExtensionBitDht = 0;
inline constexpr ExtensionBit ExtensionBitFast = 2;
inline constexpr ExtensionBit ExtensionBitV2 = 7;
inline constexpr ExtensionBit ExtensionBitAzureusExtensionNegotiation1 = 16;
inline constexpr ExtensionBit ExtensionBitAzureusExtensionNegotiation2 = 17;
inline constexpr ExtensionBit ExtensionBitLtep = 20;
inline constexpr ExtensionBit ExtensionBitLocationAwareProtocol = 43;
inline constexpr ExtensionBit ExtensionBitAzureusMessagingProtocol = 63;

// The 8 reserved handshake bytes in wire order; bit n lives in byte 7 - n/8 under 1 << (n%8).
struct PeerExtensionBits : std::array<std::uint8_t, 8> {
  bool GetBit(ExtensionBit bit) const { return ((*this)[7 - bit / 8] >> (bit % 8)) & 1; }
  void SetBit(ExtensionBit bit, bool on) {
    const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
    std::uint8_t& b = (*this)[7 - bit / 8];
    b = on ? (b | mask) : (b & ~mask);
  }
  bool SupportsExtended() const { return GetBit(ExtensionBitLtep); }
  bool SupportsDHT() const { return GetBit(ExtensionBitDht); }
  bool SupportsFast() const { return GetBit(ExtensionBitFast); }
  // "0000000000100005 (ltep, fast, dht)": the hex digits and the named bits set, with a count
  // of the unnamed ones ("2 unknown").
  std::string String() const;
};

// What the handshake learned from the peer.
struct HandshakeResult {
  peer_protocol::PeerExtensionBits PeerExtensionBits;
  types::PeerID PeerID{};
  infohash::T Hash{};
};

// Performs the handshake on rw, writing and reading at the same time. The initiator passes the
// info hash it wants and sends all 68 bytes before reading; the receiver passes none and answers
// with the info hash the peer sent (whether that torrent is wanted is the caller's decision).
// The stream is neither closed nor given deadlines here; the caller's deadlines bound the wait.
// When keepAlive owns rw, a failed read returns at once: the writer finishes on its own, or at the
// write error the caller's close of the stream gives it. Without it, the writer is waited for.
Result<HandshakeResult> Handshake(io::ReadWriter& rw, const std::optional<infohash::T>& ih,
                                  const types::PeerID& peerID, const PeerExtensionBits& extensions,
                                  std::shared_ptr<void> keepAlive = nullptr);

}  // namespace torrent::peer_protocol
