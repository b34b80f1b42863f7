/*
 * Turns peer messages into length-prefixed frames and back. payloadLayout groups the types by the
 * shape of their payload, and AppendBinary writes the fields that the group calls for, so types of
 * one shape share one encoder branch. MarshalBinary and MustMarshalBinary wrap AppendBinary and
 * differ in how they report a type it can't encode. Decoding is left to Decoder, with
 * UnmarshalBinary adding the check that nothing follows the frame.
 */
#include "torrent/peer_protocol/message.h"

#include "base/fatal.h"
#include "torrent/peer_protocol/decoder.h"

namespace torrent::peer_protocol {

namespace {

// Built on the first call and then shared, so both single-byte decoders below report the same
// error value.
const Error& errEmpty() {
  static const Error e = ostrim::NewError("no bytes to decode");
  return e;
}

}  // namespace

std::string String(MessageType t) {
  switch (t) {
    case MessageType::Choke: return "Choke";
    case MessageType::Unchoke: return "Unchoke";
    case MessageType::Interested: return "Interested";
    case MessageType::NotInterested: return "NotInterested";
    case MessageType::Have: return "Have";
    case MessageType::Bitfield: return "Bitfield";
    case MessageType::Request: return "Request";
    case MessageType::Piece: return "Piece";
    case MessageType::Cancel: return "Cancel";
    case MessageType::Port: return "Port";
    case MessageType::Suggest: return "Suggest";
    case MessageType::HaveAll: return "HaveAll";
    case MessageType::HaveNone: return "HaveNone";
    case MessageType::Reject: return "Reject";
    case MessageType::AllowedFast: return "AllowedFast";
    case MessageType::Extended: return "Extended";
  }
  // Reached for a number without an enumerator, such as 12, which UnmarshalMessageType lets
  // through.
  return "MessageType(" + std::to_string(static_cast<unsigned>(t)) + ")";
}

// A new MessageType needs a case here as well as in String; without one it falls through to
// Unknown and AppendBinary refuses to encode it.
PayloadLayout payloadLayout(MessageType t) {
  switch (t) {
    case MessageType::Choke:
    case MessageType::Unchoke:
    case MessageType::Interested:
    case MessageType::NotInterested:
    case MessageType::HaveAll:
    case MessageType::HaveNone:
      return PayloadLayout::None;
    case MessageType::Have:
    case MessageType::Suggest:
    case MessageType::AllowedFast:
      return PayloadLayout::Index;
    case MessageType::Request:
    case MessageType::Cancel:
    case MessageType::Reject:
      return PayloadLayout::Block;
    case MessageType::Bitfield:
      return PayloadLayout::Bitfield;
    case MessageType::Piece:
      return PayloadLayout::Piece;
    case MessageType::Port:
      return PayloadLayout::Port;
    case MessageType::Extended:
      return PayloadLayout::Extended;
  }
  return PayloadLayout::Unknown;
}

bool FastExtension(MessageType t) {
  // Relies on the enumerators' values: 13 to 17 are all fast-extension types, with no other type
  // numbered between them.
  return t >= MessageType::Suggest && t <= MessageType::AllowedFast;
}

void goFormat(ostrim::FmtState& s, MessageType t) {
  // "%#v" shows the number as Go shows a byte in source form.
  if (s.spec.sharpV) {
    s.write(ostrim::Sprintf("%#x", static_cast<unsigned>(t)));
  } else if (s.verb() == 'd' || s.verb() == 'x') {
    s.formatUint(static_cast<unsigned>(t));
  } else {
    s.formatString(String(t));
  }
}

// Only the first byte is looked at, and it is not checked against the enumerators; an unnamed
// number shows up later as PayloadLayout::Unknown.
Result<MessageType> UnmarshalMessageType(std::span<const std::uint8_t> b) {
  if (b.empty()) return std::unexpected(errEmpty());
  return static_cast<MessageType>(b[0]);
}

Result<ExtensionNumber> UnmarshalExtensionNumber(std::span<const std::uint8_t> b) {
  if (b.empty()) return std::unexpected(errEmpty());
  return static_cast<ExtensionNumber>(b[0]);
}

std::string RequestSpec::String() const {
  return ostrim::Sprintf("{%d %d %d}", Index, Begin, Length);
}

// A Piece frame does not carry Length, so the size of its data stands in for it. A Piece holding
// 16384 bytes thus gives a spec equal to that of the Request with the same Index, Begin and a
// Length of 16384.
peer_protocol::RequestSpec Message::RequestSpec() const {
  return {Index, Begin,
          Type == MessageType::Piece ? static_cast<Integer>(Piece.size()) : Length};
}

Error Message::AppendBinary(std::vector<std::uint8_t>& out) const {
  // out may already hold earlier frames, so the prefix position is remembered as an offset; a
  // pointer would not survive the vector growing.
  const std::size_t start = out.size();
  appendInteger(out, 0);
  // The four zero bytes just appended are the whole keep-alive frame: a length of 0 and no type
  // byte.
  if (Keepalive) return {};
  out.push_back(static_cast<std::uint8_t>(Type));
  switch (payloadLayout(Type)) {
    case PayloadLayout::None:
      break;
    case PayloadLayout::Index:
      appendInteger(out, Index);
      break;
    case PayloadLayout::Block:
      appendInteger(out, Index);
      appendInteger(out, Begin);
      appendInteger(out, Length);
      break;
    case PayloadLayout::Piece:
      appendInteger(out, Index);
      appendInteger(out, Begin);
      out.insert(out.end(), Piece.begin(), Piece.end());
      break;
    case PayloadLayout::Bitfield: {
      const std::size_t at = out.size();
      // The new bytes start as zero, so only set bits need writing and the spare bits of the last
      // byte stay 0. Ten bits take (10 + 7) / 8 = 2 bytes, and bit 9 lands in the second one as
      // 0x80 >> 1 = 0x40.
      out.resize(at + (Bitfield.size() + 7) / 8);
      for (std::size_t i = 0; i < Bitfield.size(); ++i) {
        if (Bitfield[i]) out[at + i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
      }
      break;
    }
    case PayloadLayout::Port:
      out.push_back(static_cast<std::uint8_t>(Port >> 8));
      out.push_back(static_cast<std::uint8_t>(Port));
      break;
    case PayloadLayout::Extended:
      out.push_back(static_cast<std::uint8_t>(ExtendedID));
      out.insert(out.end(), ExtendedPayload.begin(), ExtendedPayload.end());
      break;
    case PayloadLayout::Unknown:
      // By now out has grown by five bytes, the zero prefix and the type byte, and they stay
      // there; a caller that goes on using out must cut it back to its former size.
      return ostrim::Errorf("unknown message type: %v", Type);
  }
  // The prefix counts what follows it, not itself: a Have frame is 4 + 1 + 4 = 9 bytes long and
  // its prefix says 5.
  putInteger(out.data() + start, static_cast<Integer>(out.size() - start - 4));
  return {};
}

Result<std::vector<std::uint8_t>> Message::MarshalBinary() const {
  std::vector<std::uint8_t> out;
  if (Error err = AppendBinary(out)) return std::unexpected(err);
  return out;
}

std::vector<std::uint8_t> Message::MustMarshalBinary() const {
  auto out = MarshalBinary();
  if (!out) ostrim::fatalf("%v", out.error());
  return std::move(*out);
}

Error Message::UnmarshalBinary(std::span<const std::uint8_t> b) {
  io::BytesReader src(b);
  Decoder d;
  d.BufReader = &src;
  d.MaxMessageLength = 0;
  if (Error err = d.Decode(*this)) return err;
  // Decode consumes src through BufReader, so whatever is left unread lies beyond the frame.
  if (src.Len() != 0) return ostrim::Errorf("%d trailing bytes", src.Len());
  return {};
}

}  // namespace torrent::peer_protocol
