/*
 * Decodes RLP items one at a time from a byte source. Kind reads a header and caches it in kind_
 * and size_; the value methods call Kind first and then take the payload through readFull,
 * readPayload or readUint. willRead charges these reads to the innermost list and to the input
 * limit, and drops the cached header. List pushes a position on stack_, and ListEnd must follow
 * once that payload is used up, before the items behind the list can be read.
 */
#include "rlp/stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/format.h"
#include "rlp/encbuf.h"

namespace ostrim::rlp {

namespace {

// Payloads of unlimited input are read in pieces of this size, so that a lying header cannot
// make the stream allocate more than the input really holds (plus one piece).
constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

void Stream::Reset(Reader& r, std::uint64_t inputLimit) {
  rearm(&r, inputLimit);
}

void Stream::Reset(std::span<const std::uint8_t> input) {
  own_.Reset(input);
  rearm(&own_, input.size());
}

void Stream::rearm(Reader* r, std::uint64_t inputLimit) {
  r_ = r;
  if (inputLimit > 0) {
    remaining_ = inputLimit;
    limited_ = true;
  } else if (auto* br = dynamic_cast<BytesReader*>(r)) {
    // An empty span given to Reset also gets here, since its length is 0; taking Len() makes it a
    // limit of zero bytes rather than unlimited input.
    remaining_ = br->Len();
    limited_ = true;
  } else {
    remaining_ = 0;
    limited_ = false;
  }
  if (auto* br = dynamic_cast<ByteReader*>(r)) {
    br_ = br;
    buffered_.reset();
  } else {
    // The buffer may take up to 4096 bytes from r ahead of decoding, so r's own position can lie
    // past the last decoded item.
    buffered_ = std::make_unique<BufferedReader>(*r);
    br_ = buffered_.get();
  }
  // maxDepth_ is not reset here, so a depth set earlier still holds when the stream is reused.
  stack_.clear();
  size_ = 0;
  kind_ = -1;
  kinderr_ = Error();
  std::memset(uintbuf_, 0, sizeof uintbuf_);
  byteval_ = 0;
}

std::size_t Stream::unreadInput() const {
  if (br_ == &own_) return own_.Len();
  if (auto* br = dynamic_cast<const BytesReader*>(r_)) return br->Len();
  return 0;
}

std::unique_ptr<Stream> NewStream(Reader& r, std::uint64_t inputLimit) {
  return std::make_unique<Stream>(r, inputLimit);
}

Error Stream::willRead(std::uint64_t n) {
  kind_ = -1;
  if (!stack_.empty()) {
    ListPos& tos = stack_.back();
    // Compares by subtraction because pos + n could wrap for an announced size near 2^64. With
    // size 5 and pos 3, n = 2 passes and n = 3 fails.
    if (n > tos.size - tos.pos) return ErrElementExceedsList();
    tos.pos += n;
  }
  if (limited_) {
    if (n > remaining_) return ErrValueExceedsInput();
    remaining_ -= n;
  }
  return Error();
}

Result<std::uint8_t> Stream::readByte() {
  if (Error err = willRead(1)) return std::unexpected(err);
  auto [b, err] = br_ == &own_ ? own_.ReadByte() : br_->ReadByte();
  // By default an end here counts as a cut-off item; readKind turns it back into a plain EOF
  // between top-level items.
  if (err) return std::unexpected(err == ErrEOF() ? ErrUnexpectedEOF() : err);
  return b;
}

// Does no charging: the caller must have passed the length to willRead already. Short reads are
// repeated until buf is full.
Error Stream::readRaw(std::span<std::uint8_t> buf) {
  std::size_t n = 0;
  Error err;
  int idle = 0;
  while (n < buf.size() && !err) {
    auto [nn, e] = br_ == &own_ ? own_.Read(buf.subspan(n)) : br_->Read(buf.subspan(n));
    n += std::min(nn, buf.size() - n);
    err = e;
    if (nn == 0 && !err && ++idle >= 100) err = ErrNoProgress();
  }
  // An end of input reported together with the last needed bytes is success; it is an error only
  // when buf stayed short.
  if (err == ErrEOF()) err = n < buf.size() ? ErrUnexpectedEOF() : Error();
  return err;
}

Error Stream::readFull(std::span<std::uint8_t> buf) {
  if (Error err = willRead(buf.size())) return err;
  return readRaw(buf);
}

Error Stream::readPayload(std::vector<std::uint8_t>& out, std::size_t offset, std::uint64_t size) {
  if (size > std::numeric_limits<std::size_t>::max() - offset || size > out.max_size() - offset) {
    return ErrValueExceedsInput();
  }
  // With a limit, Kind has already compared size with the open list or the bytes remaining, so the
  // buffer can be allocated at once.
  if (limited_ || size <= kChunk) {
    out.resize(offset + size);
    return readFull(std::span(out).subspan(offset));
  }
  // The whole payload is charged here, so the pieces go through readRaw; readFull would charge
  // them twice. A size of 150000 is read as 65536, 65536 and 18928 bytes.
  if (Error err = willRead(size)) return err;
  std::size_t done = 0;
  while (done < size) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - done));
    out.resize(offset + done + piece);
    if (Error err = readRaw(std::span(out).subspan(offset + done, piece))) return err;
    done += piece;
  }
  return Error();
}

Result<std::uint64_t> Stream::readUint(unsigned n) {
  switch (n) {
    case 0:
      // Nothing is read for an empty payload, so willRead does not run and the header must be
      // dropped by hand.
      kind_ = -1;
      return 0;
    case 1:
      // A zero byte passes here; the callers reject it with their lower bounds, 56 for header
      // sizes and 128 for integers.
      return readByte();
    default: {
      std::uint8_t* buf = uintbuf_;
      std::memset(buf, 0, 8);
      // Right-aligns the big-endian bytes, so n must not exceed 8. For n = 2 the bytes 01 00 land
      // in buf[6] and buf[7] and give 256.
      const unsigned start = 8 - n;
      if (Error err = readFull(std::span(buf + start, n))) return std::unexpected(err);
      if (buf[start] == 0) return std::unexpected(ErrNonCanonicalSize());
      std::uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v = (v << 8) | buf[i];
      return v;
    }
  }
}

Stream::KindResult Stream::readKind() {
  auto b = readByte();
  if (!b) {
    Error err = b.error();
    // Input that ends, or whose limit is used up, between top-level items is the normal end.
    if (stack_.empty() && (err == ErrUnexpectedEOF() || err == ErrValueExceedsInput())) {
      err = ErrEOF();
    }
    return {rlp::Kind::Byte, 0, err};
  }
  byteval_ = 0;
  const std::uint8_t c = *b;
  if (c < 0x80) {
    byteval_ = c;
    return {rlp::Kind::Byte, 0, Error()};
  }
  if (c < 0xB8) return {rlp::Kind::String, static_cast<std::uint64_t>(c - 0x80), Error()};
  if (c < 0xC0) {
    // The size itself follows in 1 to 8 bytes: B8 38 has one size byte and announces 56. Anything
    // below 56 fits the one-byte header and is refused in this longer form.
    auto size = readUint(c - 0xB7);
    if (!size) return {rlp::Kind::String, 0, size.error()};
    if (*size < 56) return {rlp::Kind::String, *size, ErrNonCanonicalSize()};
    return {rlp::Kind::String, *size, Error()};
  }
  if (c < 0xF8) return {rlp::Kind::List, static_cast<std::uint64_t>(c - 0xC0), Error()};
  auto size = readUint(c - 0xF7);
  if (!size) return {rlp::Kind::List, 0, size.error()};
  if (*size < 56) return {rlp::Kind::List, *size, ErrNonCanonicalSize()};
  return {rlp::Kind::List, *size, Error()};
}

Stream::KindResult Stream::Kind() {
  if (kind_ >= 0) return {static_cast<rlp::Kind>(kind_), size_, kinderr_};
  kinderr_ = Error();
  // kind_ stays -1 here, so repeated calls keep answering end of list until ListEnd moves on.
  if (!stack_.empty() && stack_.back().pos == stack_.back().size) {
    return {rlp::Kind::Byte, 0, ErrEndOfList()};
  }
  KindResult r = readKind();
  // Cached even when the header was bad, so a second call returns the same error instead of
  // reading on from the middle of that header.
  kind_ = static_cast<int>(r.kind);
  size_ = r.size;
  kinderr_ = r.err;
  if (!kinderr_) {
    if (stack_.empty()) {
      if (limited_ && size_ > remaining_) kinderr_ = ErrValueExceedsInput();
    } else {
      const ListPos& tos = stack_.back();
      if (size_ > tos.size - tos.pos) kinderr_ = ErrElementExceedsList();
    }
  }
  return {static_cast<rlp::Kind>(kind_), size_, kinderr_};
}

Error Stream::pushList(std::uint64_t size) {
  if (stack_.size() >= maxDepth_) return ErrTooDeep();
  stack_.push_back({0, size});
  kind_ = -1;
  size_ = 0;
  return Error();
}

Result<std::uint64_t> Stream::List() {
  auto [kind, size, err] = Kind();
  if (err) return std::unexpected(err);
  if (kind != rlp::Kind::List) return std::unexpected(ErrNotList());
  if (Error e = pushList(size)) return std::unexpected(e);
  return size;
}

void Stream::NewList(std::uint64_t size) {
  stack_.push_back({0, size});
  kind_ = -1;
  size_ = 0;
}

Error Stream::ListEnd() {
  if (stack_.empty()) return ErrListEndOutsideList();
  const ListPos tos = stack_.back();
  if (tos.pos != tos.size) return ErrListEndBeforeEnd();
  stack_.pop_back();
  // Reads inside the inner list advanced only its own pos, so the parent is charged now. In C3 C1
  // 05 06 the outer pos is 1 after the inner header, 2 after this line and 3 after 06. remaining_
  // needs no such step, as each read lowered it directly.
  if (!stack_.empty()) stack_.back().pos += tos.size;
  kind_ = -1;
  size_ = 0;
  return Error();
}

Result<std::vector<std::uint8_t>> Stream::Bytes() {
  auto [kind, size, err] = Kind();
  if (err) return std::unexpected(err);
  switch (kind) {
    case rlp::Kind::Byte:
      // The value was consumed together with the header, so dropping the cached kind is all that
      // is left to do.
      kind_ = -1;
      return std::vector<std::uint8_t>{byteval_};
    case rlp::Kind::String: {
      std::vector<std::uint8_t> b;
      if (Error e = readPayload(b, 0, size)) return std::unexpected(e);
      // A lone byte below 128 must be its own encoding: 81 05 is refused, 05 is accepted.
      if (size == 1 && b[0] < 128) return std::unexpected(ErrNonCanonicalSize());
      return b;
    }
    default:
      return std::unexpected(ErrNotStringOrByte());
  }
}

Result<std::vector<std::uint8_t>> Stream::Raw() {
  auto [kind, size, err] = Kind();
  if (err) return std::unexpected(err);
  if (kind == rlp::Kind::Byte) {
    kind_ = -1;
    return std::vector<std::uint8_t>{byteval_};
  }
  // The header bytes are already consumed, so room is left in front of the payload and the header
  // is written anew from kind and size.
  const std::size_t start = headsize(size);
  std::vector<std::uint8_t> buf;
  if (Error e = readPayload(buf, start, size)) return std::unexpected(e);
  if (kind == rlp::Kind::String) {
    puthead(buf.data(), 0x80, 0xB7, size);
  } else {
    puthead(buf.data(), 0xC0, 0xF7, size);
  }
  return buf;
}

Result<std::uint64_t> Stream::uintBits(unsigned maxbits) {
  auto [kind, size, err] = Kind();
  if (err) return std::unexpected(err);
  switch (kind) {
    case rlp::Kind::Byte:
      // Zero is encoded as the empty string 80, so a literal 00 byte is not a canonical integer.
      if (byteval_ == 0) return std::unexpected(ErrNonCanonicalInteger());
      kind_ = -1;
      return byteval_;
    case rlp::Kind::String: {
      // Checked before the payload is read; with maxbits 16, 82 01 00 gives 256 and a three-byte
      // string overflows.
      if (size > maxbits / 8) return std::unexpected(ErrIntegerOverflow());
      auto v = readUint(static_cast<unsigned>(size));
      if (!v) {
        // readUint reports a leading zero as a size error, but in a payload it is the integer that
        // is malformed.
        if (v.error() == ErrNonCanonicalSize()) return std::unexpected(ErrNonCanonicalInteger());
        return v;
      }
      if (size > 0 && *v < 128) return std::unexpected(ErrNonCanonicalSize());
      return v;
    }
    default:
      return std::unexpected(ErrNotStringOrByte());
  }
}

Result<std::span<const std::uint8_t>> Stream::bigIntBytes() {
  auto [kind, size, err] = Kind();
  if (err) return std::unexpected(err);
  std::span<const std::uint8_t> b;
  switch (kind) {
    case rlp::Kind::List:
      return std::unexpected(ErrNotStringOrByte());
    case rlp::Kind::Byte:
      uintbuf_[0] = byteval_;
      kind_ = -1;
      b = std::span<const std::uint8_t>(uintbuf_, 1);
      break;
    case rlp::Kind::String:
      if (size == 0) {
        kind_ = -1;
        return std::span<const std::uint8_t>();
      }
      // Up to 32 bytes fit the fixed buffer without allocation; longer ones go to bigbuf_. The
      // returned span points into one of the two.
      if (size <= sizeof uintbuf_) {
        const std::span<std::uint8_t> dst(uintbuf_, static_cast<std::size_t>(size));
        if (Error e = readFull(dst)) return std::unexpected(e);
        b = dst;
      } else {
        bigbuf_.clear();
        if (Error e = readPayload(bigbuf_, 0, size)) return std::unexpected(e);
        b = bigbuf_;
      }
      if (size == 1 && b[0] < 128) return std::unexpected(ErrNonCanonicalSize());
      break;
  }
  if (!b.empty() && b[0] == 0) return std::unexpected(ErrNonCanonicalInteger());
  return b;
}

Result<std::span<const std::uint8_t>> Stream::Uint256Bytes() {
  auto b = bigIntBytes();
  if (!b) return b;
  // Leading zeros are already refused, so more than 32 bytes means a value of at least 2^256. The
  // item has been consumed by then.
  if (b->size() > 32) return std::unexpected(ErrIntegerOverflow());
  return b;
}

Result<bool> Stream::Bool() {
  auto v = uintBits(8);
  if (!v) return std::unexpected(v.error());
  switch (*v) {
    // Reached by 80 only, because uintBits refuses 00.
    case 0:
      return false;
    case 1:
      return true;
    default:
      return std::unexpected(Errorf("rlp: invalid boolean value: %d", *v));
  }
}

}  // namespace ostrim::rlp
