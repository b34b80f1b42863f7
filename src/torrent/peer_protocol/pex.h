#pragma once
// Peer exchange (ut_pex, BEP 11): the peers a connection's owner gained and lost since its last
// message, in compact form, with a flag byte per added peer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/describe.hpp>

#include "base/error.h"
#include "base/format.h"
#include "torrent/bencode/traits.h"
#include "torrent/peer_protocol/message.h"

namespace torrent::peer_protocol {

// One peer address: the IP in 4- or 16-byte form and the port.
struct NodeAddr {
  std::vector<std::uint8_t> IP;
  std::uint16_t Port = 0;

  // "1.2.3.4:5" or "[::1]:5".
  std::string String() const;
  friend bool operator==(const NodeAddr&, const NodeAddr&) = default;
};

// A list of peer addresses bencoded as one byte string of fixed-size entries: the address
// (Width - 2 bytes) followed by the port, big-endian.
template <std::size_t Width>
struct CompactNodeAddrs : std::vector<NodeAddr> {
  using std::vector<NodeAddr>::vector;
  // Fails for an address that has no form of the list's width.
  Result<std::vector<std::uint8_t>> MarshalBencode() const;
  // Fails for a byte string whose length is not a whole number of entries.
  Error UnmarshalBencode(std::span<const std::uint8_t> raw);
  bool IsEmptyForBencode() const { return empty(); }
  static std::string_view goTypeName() {
    return Width == 6 ? "krpc.CompactIPv4NodeAddrs" : "krpc.CompactIPv6NodeAddrs";
  }
};
using CompactIPv4NodeAddrs = CompactNodeAddrs<6>;
using CompactIPv6NodeAddrs = CompactNodeAddrs<18>;

template <std::size_t Width>
void goFormat(ostrim::FmtState& s, const CompactNodeAddrs<Width>& v) {
  std::vector<std::string> texts;
  for (const NodeAddr& a : v) texts.push_back(a.String());
  ostrim::goFormat(s, texts);
}

// Bits about an added peer.
using PexPeerFlags = std::uint8_t;
inline constexpr PexPeerFlags PexPrefersEncryption = 0x01;
inline constexpr PexPeerFlags PexSeedUploadOnly = 0x02;
inline constexpr PexPeerFlags PexSupportsUtp = 0x04;
inline constexpr PexPeerFlags PexHolepunchSupport = 0x08;
inline constexpr PexPeerFlags PexOutgoingConn = 0x10;

// Whether every bit of f is set in flags.
constexpr bool Get(PexPeerFlags flags, PexPeerFlags f) { return (flags & f) == f; }

struct PexMsg {
  CompactIPv4NodeAddrs Added;
  std::vector<PexPeerFlags> AddedFlags;  // one per entry of Added, if the sender is consistent
  CompactIPv6NodeAddrs Added6;
  std::vector<PexPeerFlags> Added6Flags;
  CompactIPv4NodeAddrs Dropped;
  CompactIPv6NodeAddrs Dropped6;

  // Entries of the four address lists together.
  std::size_t Len() const { return Added.size() + Added6.size() + Dropped.size() + Dropped6.size(); }
  // The flags of Added[i] or Added6[i], absent when the sender gave fewer flags than peers.
  std::optional<PexPeerFlags> AddedFlagsAt(std::size_t i) const { return flagAt(AddedFlags, i); }
  std::optional<PexPeerFlags> Added6FlagsAt(std::size_t i) const { return flagAt(Added6Flags, i); }
  // An Extended message carrying this one to a peer that numbered ut_pex as id.
  peer_protocol::Message Message(ExtensionNumber id) const;

  friend bool operator==(const PexMsg&, const PexMsg&) = default;
  static std::string_view goTypeName() { return "peer_protocol.PexMsg"; }

 private:
  static std::optional<PexPeerFlags> flagAt(const std::vector<PexPeerFlags>& flags,
                                            std::size_t i) {
    if (i < flags.size()) return flags[i];
    return std::nullopt;
  }
};
BOOST_DESCRIBE_STRUCT(PexMsg, (), (Added, AddedFlags, Added6, Added6Flags, Dropped, Dropped6))
inline constexpr std::array<bencode::FieldTag, 6> kPexMsgTags{{
    {"Added", "added"},
    {"AddedFlags", "added.f"},
    {"Added6", "added6"},
    {"Added6Flags", "added6.f"},
    {"Dropped", "dropped"},
    {"Dropped6", "dropped6"},
}};
constexpr std::span<const bencode::FieldTag> bencodeTags(const PexMsg*) { return kPexMsgTags; }

// "{Added:[...] AddedFlags:[...] ...}" for logs.
void goFormat(ostrim::FmtState& s, const PexMsg& m);

}  // namespace torrent::peer_protocol
