#pragma once
// Payloads of the extension protocol (BEP 10): the extended handshake and the metadata exchange
// messages (BEP 9).

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <boost/describe.hpp>

#include "base/error.h"
#include "torrent/bencode/traits.h"
#include "torrent/peer_protocol/message.h"

namespace torrent::peer_protocol {

using ExtensionName = std::string;

inline const ExtensionName ExtensionNameMetadata = "ut_metadata";
inline const ExtensionName ExtensionNamePex = "ut_pex";
inline const ExtensionName ExtensionNameHolepunch = "ut_holepunch";

// Extension number 0 on the wire: the extended handshake itself.
inline constexpr ExtensionNumber HandshakeExtendedID = 0;

// IP address bytes that travel in their shortest form: an IPv4 address as 4 bytes even when held
// in its 16-byte IPv4-mapped form. Decodes as a plain byte string.
struct CompactIp : std::vector<std::uint8_t> {
  using std::vector<std::uint8_t>::vector;
  Result<std::vector<std::uint8_t>> MarshalBencode() const;
  Error UnmarshalBencode(std::span<const std::uint8_t> raw);
  bool IsEmptyForBencode() const { return empty(); }
  static std::string_view goTypeName() { return "peer_protocol.CompactIp"; }
};

// The 4-byte form of an IPv4 address held in either form, else ip unchanged.
std::span<const std::uint8_t> shortestIp(std::span<const std::uint8_t> ip);

struct ExtendedHandshakeMessage {
  std::map<ExtensionName, ExtensionNumber> M;
  std::string V;  // client name and version
  std::int64_t Reqq = 0;  // outstanding requests the sender accepts
  bool Encryption = false;
  std::int64_t MetadataSize = 0;  // length of the info dictionary
  std::int64_t Port = 0;  // the sender's listen port
  CompactIp YourIp;  // the receiver's address as the sender sees it
  CompactIp Ipv4;
  std::vector<std::uint8_t> Ipv6;

  friend bool operator==(const ExtendedHandshakeMessage&,
                         const ExtendedHandshakeMessage&) = default;
  static std::string_view goTypeName() { return "peer_protocol.ExtendedHandshakeMessage"; }
};
BOOST_DESCRIBE_STRUCT(ExtendedHandshakeMessage, (),
                      (M, V, Reqq, Encryption, MetadataSize, Port, YourIp, Ipv4, Ipv6))
inline constexpr std::array<bencode::FieldTag, 9> kExtendedHandshakeMessageTags{{
    {"M", "m"},
    {"V", "v,omitempty"},
    {"Reqq", "reqq,omitempty"},
    {"Encryption", "e"},
    {"MetadataSize", "metadata_size,omitempty"},
    {"Port", "p,omitempty"},
    {"YourIp", "yourip,omitempty"},
    {"Ipv4", "ipv4,omitempty"},
    {"Ipv6", "ipv6,omitempty"},
}};
constexpr std::span<const bencode::FieldTag> bencodeTags(const ExtendedHandshakeMessage*) {
  return kExtendedHandshakeMessageTags;
}

// Metadata travels in pieces of this size; the last is shorter.
inline constexpr std::int64_t MetadataPieceSize = 16384;

enum ExtendedMetadataRequestMsgType : std::int64_t {
  RequestMetadataExtensionMsgType = 0,
  DataMetadataExtensionMsgType = 1,
  RejectMetadataExtensionMsgType = 2,
};

// The head of every ut_metadata message; a data message carries the piece's bytes after it.
struct ExtendedMetadataRequestMsg {
  std::int64_t Piece = 0;
  std::int64_t TotalSize = 0;  // 0 when the sender does not know it
  std::int64_t Type = RequestMetadataExtensionMsgType;

  // How many bytes of metadata the piece holds: TotalSize - Piece x 16384, at most 16384.
  std::int64_t PieceSize() const;

  friend bool operator==(const ExtendedMetadataRequestMsg&,
                         const ExtendedMetadataRequestMsg&) = default;
  static std::string_view goTypeName() { return "peer_protocol.ExtendedMetadataRequestMsg"; }
};
BOOST_DESCRIBE_STRUCT(ExtendedMetadataRequestMsg, (), (Piece, TotalSize, Type))
inline constexpr std::array<bencode::FieldTag, 3> kExtendedMetadataRequestMsgTags{{
    {"Piece", "piece"},
    {"TotalSize", "total_size"},
    {"Type", "msg_type"},
}};
constexpr std::span<const bencode::FieldTag> bencodeTags(const ExtendedMetadataRequestMsg*) {
  return kExtendedMetadataRequestMsgTags;
}

}  // namespace torrent::peer_protocol
