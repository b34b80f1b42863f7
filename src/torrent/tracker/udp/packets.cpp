/*
 * Turns requests into bytes and reply bytes into structs, most significant byte first. The Append
 * functions add to the end of a caller's vector, so the calling order is the packet's layout:
 * header, body, then options. The Read functions check lengths before calling get, which does no
 * checking of its own.
 */
#include "torrent/tracker/udp/packets.h"

#include "base/format.h"
#include "torrent/net/ip.h"

namespace torrent::tracker::udp {

namespace {

// T sets the number of bytes written, so a field's type is part of the packet layout. As uint16_t,
// 0x1AE1 is shifted by 8, then by 0, and gives 1A E1.
template <class T>
void put(std::vector<std::uint8_t>& out, T v) {
  for (int shift = (static_cast<int>(sizeof(T)) - 1) * 8; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(static_cast<std::make_unsigned_t<T>>(v) >> shift));
  }
}

template <class T>
T get(std::span<const std::uint8_t> b) {
  std::make_unsigned_t<T> v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<std::make_unsigned_t<T>>((v << 8) | b[i]);
  return static_cast<T>(v);
}

const Error& errUnexpectedEof() {
  static const Error e = ostrim::NewError("unexpected EOF");
  return e;
}

}  // namespace

std::string ErrorResponse::Error() const { return ostrim::Sprintf("error response: %#q", Message); }

void AppendRequestHeader(std::vector<std::uint8_t>& out, std::uint64_t connId, Action a, std::int32_t txId) {
  put(out, connId);
  put(out, static_cast<std::int32_t>(a));
  put(out, txId);
}

void AppendAnnounceBody(std::vector<std::uint8_t>& out, const AnnounceRequest& req) {
  out.insert(out.end(), req.InfoHash_.begin(), req.InfoHash_.end());
  out.insert(out.end(), req.PeerId.begin(), req.PeerId.end());
  put(out, req.Downloaded);
  put(out, req.Left);
  put(out, req.Uploaded);
  put(out, req.Event.v);
  put(out, req.IPAddress);
  put(out, req.Key);
  put(out, req.NumWant);
  put(out, req.Port);
}

void AppendOptions(std::vector<std::uint8_t>& out, std::string_view requestUri) {
  // The length must fit in one byte, hence the split. A 300-byte URI becomes 2, 255 and 255 bytes,
  // then 2, 45 and 45 bytes, 304 in all.
  while (!requestUri.empty()) {
    const auto piece = requestUri.substr(0, 255);
    out.push_back(2);
    out.push_back(static_cast<std::uint8_t>(piece.size()));
    out.insert(out.end(), piece.begin(), piece.end());
    requestUri.remove_prefix(piece.size());
  }
}

Result<ResponseHeader> ReadResponseHeader(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < 8) return std::unexpected(errUnexpectedEof());
  return ResponseHeader{get<std::int32_t>(datagram), get<std::int32_t>(datagram.subspan(4))};
}

Result<std::uint64_t> ReadConnectionId(std::span<const std::uint8_t> body) {
  if (body.size() < 8) return std::unexpected(errUnexpectedEof());
  return get<std::uint64_t>(body);
}

Result<AnnounceReply> ReadAnnounceReply(std::span<const std::uint8_t> body, bool ipv6) {
  if (body.size() < 12) return std::unexpected(ostrim::Errorf("reading response header: %w", errUnexpectedEof()));
  AnnounceReply r;
  r.Header = {get<std::int32_t>(body), get<std::int32_t>(body.subspan(4)), get<std::int32_t>(body.subspan(8))};
  body = body.subspan(12);
  // An entry is a 16-byte or 4-byte address followed by a 2-byte port. A 24-byte body leaves 12
  // after the header: two peers at 6 bytes each, but an error at 18.
  const std::size_t entry = ipv6 ? 18 : 6;
  if (body.size() % entry != 0) {
    return std::unexpected(ostrim::Errorf("reading response peers: %d bytes is not a multiple of %d", body.size(), entry));
  }
  r.Peers.reserve(body.size() / entry);
  for (std::size_t i = 0; i < body.size(); i += entry) {
    Peer p;
    p.IP = net::IPFromBytes(body.subspan(i, entry - 2));
    p.Port = get<std::uint16_t>(body.subspan(i + entry - 2));
    r.Peers.push_back(std::move(p));
  }
  return r;
}

Result<ScrapeResponse> ReadScrapeReply(std::span<const std::uint8_t> body, std::size_t asked) {
  ScrapeResponse out;
  for (; body.size() >= 12; body = body.subspan(12)) {
    out.push_back({get<std::int32_t>(body), get<std::int32_t>(body.subspan(4)), get<std::int32_t>(body.subspan(8))});
  }
  // Bytes that do not fill a 12-byte result are an error: 30 bytes give two results and 6 left
  // over. Fewer results than asked pass; more do not.
  if (!body.empty()) return std::unexpected(errUnexpectedEof());
  if (out.size() > asked) return std::unexpected(ostrim::Errorf("got %v results but expected %v", out.size(), asked));
  return out;
}

}  // namespace torrent::tracker::udp
