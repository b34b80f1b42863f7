#pragma once
// Peer wire messages (BEP 3 with the fast extension, the DHT port and the extension protocol) and
// their length-prefixed binary form.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "torrent/peer_protocol/integer.h"

namespace torrent::peer_protocol {

enum class MessageType : std::uint8_t {
  Choke = 0,
  Unchoke = 1,
  Interested = 2,
  NotInterested = 3,
  Have = 4,
  Bitfield = 5,
  Request = 6,
  Piece = 7,
  Cancel = 8,
  Port = 9,
  Suggest = 13,
  HaveAll = 14,
  HaveNone = 15,
  Reject = 16,
  AllowedFast = 17,
  Extended = 20,
};

// How a type's payload is laid out after the type byte; Unknown for a number that names no type.
enum class PayloadLayout {
  None,      // Choke, Unchoke, Interested, NotInterested, HaveAll, HaveNone
  Index,     // Have, Suggest, AllowedFast
  Block,     // Request, Cancel, Reject: index, begin, length
  Bitfield,  // packed bits
  Piece,     // index, begin, the block's bytes
  Port,      // 16-bit port
  Extended,  // extension number, then its payload
  Unknown,
};
PayloadLayout payloadLayout(MessageType t);

// The type's name ("Choke" ... "Extended"), or "MessageType(N)" for a number that names none.
std::string String(MessageType t);
// The fast-extension types, Suggest to AllowedFast.
bool FastExtension(MessageType t);
void goFormat(ostrim::FmtState& s, MessageType t);
// The first byte; an empty string is an error.
Result<MessageType> UnmarshalMessageType(std::span<const std::uint8_t> b);

// The number one side assigned to an extension in its extended handshake; 0 is the extended
// handshake itself. One byte on the wire.
using ExtensionNumber = std::int64_t;
// The first byte, zero-extended; an empty string is an error.
Result<ExtensionNumber> UnmarshalExtensionNumber(std::span<const std::uint8_t> b);

// The identity of one block request.
struct RequestSpec {
  Integer Index = 0;
  Integer Begin = 0;
  Integer Length = 0;

  // "{index begin length}".
  std::string String() const;
  friend bool operator==(const RequestSpec&, const RequestSpec&) = default;
};

struct Message {
  bool Keepalive = false;  // every other field is then ignored
  MessageType Type = MessageType::Choke;
  Integer Index = 0;
  Integer Begin = 0;
  Integer Length = 0;
  std::vector<std::uint8_t> Piece;
  std::vector<bool> Bitfield;
  ExtensionNumber ExtendedID = 0;
  std::vector<std::uint8_t> ExtendedPayload;
  std::uint16_t Port = 0;

  // The whole frame, length prefix included. An unknown type fails with
  // "unknown message type: %v"; the bytes given with the error are not to be sent.
  Result<std::vector<std::uint8_t>> MarshalBinary() const;
  // Appends the frame to out (what the connection writer uses to avoid a copy per message).
  Error AppendBinary(std::vector<std::uint8_t>& out) const;
  // For messages the engine builds itself: an unknown type stops the program.
  std::vector<std::uint8_t> MustMarshalBinary() const;
  // Index, Begin and Length; for a Piece message the length of Piece.
  peer_protocol::RequestSpec RequestSpec() const;
  // Decodes exactly one frame. Only a keep-alive fits the decoder's zero length limit, so every
  // other frame gives "message too long"; bytes after the frame give "%d trailing bytes".
  Error UnmarshalBinary(std::span<const std::uint8_t> b);

  friend bool operator==(const Message&, const Message&) = default;
};

}  // namespace torrent::peer_protocol
