/*
 * Turns a length-prefixed frame into a message. The prefix is read and bounded first, then the
 * type byte selects a layout and the body is read field by field. One counter starts at the prefix
 * and drops by the size of each body read; it gives variable-length payloads their size and must
 * end at zero for the frame to be accepted. A zero prefix is a keepalive and has no type byte.
 */
#include "torrent/peer_protocol/decoder.h"

#include <span>

namespace torrent::peer_protocol {

const Error& ErrMessageTooLong() {
  static const Error e = ostrim::NewError("message too long");
  return e;
}

const Error& ErrPieceDataLongerThanExpected() {
  static const Error e = ostrim::NewError("piece data longer than expected");
  return e;
}

namespace {

class FrameReader {
 public:
  FrameReader(io::Reader& r, Integer length) : r_(r), remaining_(length) {}

  // The remaining count wraps below zero on purpose: a frame shorter than its type's fixed
  // fields is then reported with the wrapped count.
  Integer remaining() const { return remaining_; }

  // Counts the requested bytes before reading, so the count drops even if the read fails.
  Error read(std::span<std::uint8_t> b) {
    remaining_ -= static_cast<Integer>(b.size());
    io::IoResult res = io::ReadFull(r_, b);
    return res.err;
  }

  Error readInteger(Integer& v) {
    std::uint8_t b[4];
    if (Error err = read(b)) return err;
    v = getInteger(b);
    return {};
  }

  Error readByte(std::uint8_t& v) { return read(std::span<std::uint8_t>(&v, 1)); }

 private:
  io::Reader& r_;
  Integer remaining_;
};

Error tooShort(MessageType t, Integer length) {
  return ostrim::Errorf("message length %v too short for message type %v", length, t);
}

Error decodeBody(FrameReader& f, Integer length, BufferPool* pool, Message& msg) {
  std::uint8_t type = 0;
  if (Error err = f.readByte(type)) return err;
  msg.Type = static_cast<MessageType>(type);
  switch (payloadLayout(msg.Type)) {
    case PayloadLayout::None:
      return {};
    case PayloadLayout::Index:
      return f.readInteger(msg.Index);
    case PayloadLayout::Block:
      if (Error err = f.readInteger(msg.Index)) return err;
      if (Error err = f.readInteger(msg.Begin)) return err;
      return f.readInteger(msg.Length);
    case PayloadLayout::Bitfield: {
      // Bounded by the length limit checked before the frame was read.
      std::vector<std::uint8_t> packed(f.remaining());
      if (Error err = f.read(packed)) return err;
      // Bits run from the most significant end, so a first byte of 0x80 sets bit 0 alone. Two
      // packed bytes give 16 bits, padding included.
      msg.Bitfield.resize(packed.size() * 8);
      for (std::size_t i = 0; i < msg.Bitfield.size(); ++i) {
        msg.Bitfield[i] = (packed[i / 8] & (0x80 >> (i % 8))) != 0;
      }
      return {};
    }
    case PayloadLayout::Piece: {
      if (Error err = f.readInteger(msg.Index)) return err;
      if (Error err = f.readInteger(msg.Begin)) return err;
      // Both header fields are counted off already, so what remains is the block.
      const Integer dataLen = f.remaining();
      if (pool) {
        auto buf = pool->Get();
        // A frame shorter than its header wraps the block length far past any capacity.
        if (buf->capacity() < dataLen) return ErrPieceDataLongerThanExpected();
        // Moving the vector out keeps its capacity, so the resize below fits without allocating.
        msg.Piece = std::move(*buf.take());
      } else if (length < 9) {
        // Type, index and begin take 9 bytes. With no pooled capacity to compare against, a length
        // of 5 would otherwise reach the resize as 4294967292.
        return tooShort(msg.Type, length);
      }
      msg.Piece.resize(dataLen);
      return f.read(msg.Piece);
    }
    case PayloadLayout::Port: {
      std::uint8_t b[2];
      if (Error err = f.read(b)) return err;
      msg.Port = static_cast<std::uint16_t>(b[0] << 8 | b[1]);
      return {};
    }
    case PayloadLayout::Extended: {
      // Checked before the ID is read, because length - 2 sizes the payload and would wrap for a
      // length of 1.
      if (length < 2) return tooShort(msg.Type, length);
      std::uint8_t id = 0;
      if (Error err = f.readByte(id)) return err;
      msg.ExtendedID = id;
      msg.ExtendedPayload.resize(f.remaining());
      return f.read(msg.ExtendedPayload);
    }
    case PayloadLayout::Unknown:
      break;
  }
  return ostrim::Errorf("unknown message type %#v", type);
}

}  // namespace

Error Decoder::Decode(Message& msg) {
  auto length = ReadInteger(*BufReader);
  if (!length) return ostrim::Errorf("reading message length: %w", length.error());
  if (*length > MaxMessageLength) return ErrMessageTooLong();
  if (*length == 0) {
    msg.Keepalive = true;
    return {};
  }
  FrameReader f(*BufReader, *length);
  Error err = decodeBody(f, *length, PieceBufferPool, msg);
  // The prefix promised a body, so a stream that ends exactly between two fields is still a
  // truncated frame.
  if (err == io::ErrEOF()) return io::ErrUnexpectedEOF();
  if (err) return err;
  // An index message takes 5 bytes: a length of 7 leaves 2 here, and a length of 3 leaves
  // 4294967294.
  if (f.remaining() != 0) {
    return ostrim::Errorf("%v unused bytes in message type %v", f.remaining(), msg.Type);
  }
  return {};
}

}  // namespace torrent::peer_protocol
