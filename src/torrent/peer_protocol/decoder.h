#pragma once
// Reads one peer wire frame at a time from a connection, refusing any length above its limit
// before reading or allocating anything for it.

#include <cstdint>
#include <vector>

#include "base/error.h"
#include "base/pool.h"
#include "torrent/io/io.h"
#include "torrent/peer_protocol/message.h"

namespace torrent::peer_protocol {

// Block buffers shared by a torrent's connections; a buffer's capacity bounds the block length
// it can take.
using BufferPool = ostrim::Pool<std::vector<std::uint8_t>>;

// "message too long": a length prefix above MaxMessageLength.
const Error& ErrMessageTooLong();
// "piece data longer than expected": a pooled buffer too small for a Piece message's block.
const Error& ErrPieceDataLongerThanExpected();

struct Decoder {
  // The connection's input, normally buffered.
  io::Reader* BufReader = nullptr;
  // Where Piece blocks go; each taken buffer belongs to the caller after Decode (nullable).
  BufferPool* PieceBufferPool = nullptr;
  // The largest accepted frame length.
  Integer MaxMessageLength = 0;

  // Reads exactly one frame into msg, which the caller passes zeroed. A clean end of the stream
  // before a frame comes back as "reading message length: %w" around io::ErrEOF; an end inside
  // a frame as io::ErrUnexpectedEOF. After any error the stream is out of step.
  Error Decode(Message& msg);
};

}  // namespace torrent::peer_protocol
